// The scan loop shared by every instruction set: blocks of 64 starts through the anchors, then the candidates' check.
#pragma once

// Included only by the scan loop sources, each with its own vector operations; everything here
// has internal linkage, so a copy built with wider instructions never stands in for another.
#include <cstddef>
#include <cstdint>

#include "scankernel.h"

#if defined(__x86_64__) && (defined(__BMI__) || defined(__LZCNT__))
#include <immintrin.h>
#endif

namespace hexpeek::scan {
namespace {

// How far ahead of the step the loop with its own hit writer asks for the data, in bytes. Only that
// loop, only while it writes hits blindly: there a dense key ran a tenth faster with it, while the
// other loops, and every loop on a selective key, ran as fast or slower.
constexpr std::size_t kPrefetchDistance = 1024;

// Whether the key matches at `window`, 8 bytes at a time; reads ReadSpan bytes from `window`.
inline bool MatchesWords(const KernelArgs& a, const std::uint8_t* window) noexcept
{
    for (std::size_t i = 0; i < a.wordCount; ++i) {
        std::uint64_t word = 0;
        __builtin_memcpy(&word, window + a.wordOffsets[i], sizeof word);
        if ((word & a.wordMasks[i]) != a.wordValues[i]) {
            return false;
        }
    }
    return true;
}

// Whether the key matches at `window`, reading exactly its n bytes.
inline bool MatchesBytes(const KernelArgs& a, const std::uint8_t* window) noexcept
{
    for (std::size_t j = 0; j < a.positions; ++j) {
        if ((window[j] & a.masks[j]) != a.values[j]) {
            return false;
        }
    }
    return true;
}

// `Ops` gives Anchor (an anchor in its vector form), MakeAnchor, and Block<K>(starts, anchors): bit
// i set when all K anchors match at start starts + i, for i below 64. kVerify adds the full check.
// Ops may give WriteHits(bits, base, out) too, as WriteBitHits below, with its own instructions.

// Whether `Ops` writes a block's hits itself.
template <class Ops>
constexpr bool kOpsWriteHits = requires(std::uint64_t bits, ByteOffset base, ByteOffset* out)
{
    Ops::WriteHits(bits, base, out);
};

// The index of the lowest set bit of `bits`; any value from 0 to 64 when there is none.
inline int LowestBit(std::uint64_t bits) noexcept
{
#if defined(__BMI__)
    return static_cast<int>(_tzcnt_u64(bits));  // 64 for none, with no extra instruction
#else
    // The top bit keeps ctz defined once the bits run out: it only ever yields 63.
    constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
    return __builtin_ctzll(bits | kTopBit);
#endif
}

// How many zero bits lie above the highest set bit of `bits`; 63 or 64 when there is none.
inline int LeadingZeros(std::uint64_t bits) noexcept
{
#if defined(__LZCNT__)
    return static_cast<int>(_lzcnt_u64(bits));  // 64 for none
#else
    return __builtin_clzll(bits | 1U);
#endif
}

// Writes base + i for each set bit i of `bits`, rising, to `out` (room for 64), and answers their
// number. The lowest and the highest are written whatever their number, to out[0] and out[1]: they
// are the hits of a block with at most two, the most common kind for a key with a hit every few
// hundred bytes, and that takes no branch on the bits and no chain of bit clears. More than two are
// all written again 8 at a time, so that the loop ends after the same count for most blocks of a
// dense key and never writes past the 64th entry. The entries past the hits are overwritten later.
// `base` + 64 must fit a ByteOffset (it does for a block inside the data).
inline std::size_t WriteBitHits(std::uint64_t bits, ByteOffset base, ByteOffset* out) noexcept
{
    const auto hitCount = static_cast<std::size_t>(__builtin_popcountll(bits));
    out[0] = base + LowestBit(bits);
    out[1] = (base + 63) - LeadingZeros(bits);
    if (hitCount > 2) [[unlikely]] {
        ByteOffset* write = out;
        for (std::size_t done = 0; done < hitCount; done += 8) {
            // Unrolled: as a loop of its own, each write would also pay a count and a branch.
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                write[k] = base + LowestBit(bits);
                bits &= bits - 1;
            }
            write += 8;
        }
    }
    return hitCount;
}

// Writes a block's hits with the vector unit's own writer where `Ops` has one.
template <class Ops>
inline std::size_t WriteBlockHits(std::uint64_t bits, ByteOffset base, ByteOffset* out) noexcept
{
    if constexpr (kOpsWriteHits<Ops>) {
        return Ops::WriteHits(bits, base, out);
    } else {
        return WriteBitHits(bits, base, out);
    }
}

// Writes the hits among one block's candidates `bits` (bit i: start s + i) to `out`, which has room
// for 64, and answers their number.
template <class Ops, bool kVerify>
inline std::size_t BlockHits(const KernelArgs& a, std::size_t s, std::uint64_t bits, ByteOffset* out) noexcept
{
    if constexpr (kVerify) {
        std::size_t count = 0;
        while (bits != 0) {
            const auto i = static_cast<std::size_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            if (MatchesWords(a, a.data + s + i)) {
                // Below size, which never exceeds the largest ByteOffset.
                out[count++] = static_cast<ByteOffset>(s + i);
            }
        }
        return count;
    } else {
        return WriteBlockHits<Ops>(bits, static_cast<ByteOffset>(s), out);
    }
}

// Blocks tested before the loop looks at their results: one branch (and one room check) per 256
// starts, which a selective key almost never takes, instead of one per block.
constexpr std::size_t kStepBlocks = 4;
constexpr std::size_t kStepStarts = kStepBlocks * kBlockStarts;
// Steps over which the loop measures how often hits come, to choose how it writes them: 16 KiB, and
// only 2 KiB at first, since a call that fills its room with a dense key's hits may end soon.
constexpr std::size_t kProbeSteps = 64;
constexpr std::size_t kFirstProbeSteps = 8;

template <class Ops, std::size_t K, bool kVerify>
KernelResult ScanLoop(const KernelArgs& a) noexcept
{
    typename Ops::Anchor anchors[K];
    for (std::size_t k = 0; k < K; ++k) {
        anchors[k] = Ops::MakeAnchor(a.anchors[k]);
    }
    const std::uint8_t* const data = a.data;
    ByteOffset* const out = a.out;
    std::size_t count = 0;
    std::size_t s = a.first;
    const std::size_t blockEnd = a.end < a.vectorEnd ? a.end : a.vectorEnd;
    bool branchless = false;  // as for a selective key, until the hits say otherwise
    std::size_t probeSteps = kFirstProbeSteps;
    while (s + kStepStarts <= blockEnd && a.capacity - count >= kStepStarts) {
        // A run of probe steps in one way of writing hits, each way its own loop, so that neither
        // carries the other's variables: with both in one loop, its values no longer fit in registers.
        const std::size_t runEnd = blockEnd - s > probeSteps * kStepStarts ? s + probeSteps * kStepStarts : blockEnd;
        const std::size_t runStart = s;
        if (kVerify || !branchless) {
            std::size_t busySteps = 0;
            do {
                // Four named values, not an array: an array is kept in memory, and every block would
                // then wait for a store and a load of its bits.
                const std::uint64_t bits0 = Ops::template Block<K>(data + s, anchors);
                const std::uint64_t bits1 = Ops::template Block<K>(data + s + kBlockStarts, anchors);
                const std::uint64_t bits2 = Ops::template Block<K>(data + s + 2 * kBlockStarts, anchors);
                const std::uint64_t bits3 = Ops::template Block<K>(data + s + 3 * kBlockStarts, anchors);
                if ((bits0 | bits1 | bits2 | bits3) != 0) {
                    ++busySteps;
                    const std::uint64_t bits[kStepBlocks] = {bits0, bits1, bits2, bits3};
                    for (std::size_t b = 0; b < kStepBlocks; ++b) {
                        if (bits[b] != 0) {
                            count += BlockHits<Ops, kVerify>(a, s + b * kBlockStarts, bits[b], out + count);
                        }
                    }
                }
                s += kStepStarts;
            } while (s + kStepStarts <= runEnd && a.capacity - count >= kStepStarts);
            // When more than a quarter of the run's steps had a hit, the next run writes its hits
            // without asking whether there are any: a guess at that branch fails about as often as
            // steps with hits are neither rare nor the rule, and a failed guess costs more than the
            // writes. A selective key keeps the branch, never taken.
            branchless = !kVerify && busySteps * 4 * kStepStarts > s - runStart;
        } else {
            // Every block's hits written without asking whether there are any.
            const std::size_t before = count;
            do {
                if (kOpsWriteHits<Ops> && s + kPrefetchDistance + kStepStarts <= a.size) {
                    for (std::size_t b = 0; b < kStepBlocks; ++b) {
                        __builtin_prefetch(data + s + kPrefetchDistance + b * kBlockStarts);
                    }
                }
                const std::uint64_t bits0 = Ops::template Block<K>(data + s, anchors);
                const std::uint64_t bits1 = Ops::template Block<K>(data + s + kBlockStarts, anchors);
                const std::uint64_t bits2 = Ops::template Block<K>(data + s + 2 * kBlockStarts, anchors);
                const std::uint64_t bits3 = Ops::template Block<K>(data + s + 3 * kBlockStarts, anchors);
                count += WriteBlockHits<Ops>(bits0, static_cast<ByteOffset>(s), out + count);
                count += WriteBlockHits<Ops>(bits1, static_cast<ByteOffset>(s + kBlockStarts), out + count);
                count += WriteBlockHits<Ops>(bits2, static_cast<ByteOffset>(s + 2 * kBlockStarts), out + count);
                count += WriteBlockHits<Ops>(bits3, static_cast<ByteOffset>(s + 3 * kBlockStarts), out + count);
                s += kStepStarts;
            } while (s + kStepStarts <= runEnd && a.capacity - count >= kStepStarts);
            // The same measure taken from the hits, which are free to count here (steps with a hit
            // would cost every step an OR of its blocks): the hits are at least as many, so a key
            // stays on this side while they come more often than once in four steps.
            branchless = (count - before) * 4 * kStepStarts > s - runStart;
        }
        probeSteps = kProbeSteps;
    }
    // Near the end of the range or of the room: a block at a time.
    while (s + kBlockStarts <= blockEnd) {
        // A block can hold 64 hits; stopping before it keeps the inner loop free of room checks.
        if (a.capacity - count < kBlockStarts) {
            return {count, s};
        }
        const std::uint64_t bits = Ops::template Block<K>(data + s, anchors);
        if (bits != 0) {
            count += BlockHits<Ops, kVerify>(a, s, bits, out + count);
        }
        s += kBlockStarts;
    }
    // The last starts, fewer than a block plus a word: one at a time, reading no byte past the data.
    for (; s < a.end; ++s) {
        if (count == a.capacity) {
            return {count, s};
        }
        if (MatchesBytes(a, data + s)) {
            out[count++] = static_cast<ByteOffset>(s);
        }
    }
    return {count, s};
}

template <class Ops>
KernelFunction SelectLoop(std::size_t anchors, bool verify) noexcept
{
    switch (anchors) {
    case 1:
        return verify ? &ScanLoop<Ops, 1, true> : &ScanLoop<Ops, 1, false>;
    case 2:
        return verify ? &ScanLoop<Ops, 2, true> : &ScanLoop<Ops, 2, false>;
    case 3:
        return verify ? &ScanLoop<Ops, 3, true> : &ScanLoop<Ops, 3, false>;
    case 4:
        return verify ? &ScanLoop<Ops, 4, true> : &ScanLoop<Ops, 4, false>;
    default:
        return nullptr;
    }
}

}  // namespace
}  // namespace hexpeek::scan
