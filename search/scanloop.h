// The scan loop shared by every instruction set: blocks of 64 starts through the anchors, then the candidates' check.
#pragma once

// Included only by the scan loop sources, each with its own vector operations; everything here
// has internal linkage, so a copy built with wider instructions never stands in for another.
#include <cstddef>
#include <cstdint>

#include "scankernel.h"

namespace hexpeek::scan {
namespace {

// How far ahead of the block the data is asked into the cache, in bytes: enough lines in flight to
// cover the memory latency at full bandwidth.
constexpr std::size_t kPrefetchDistance = 1024;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// Whether the key matches at `window`, 8 bytes at a time; reads ReadSpan bytes from `window`.
inline bool MatchesWords(const KernelArgs& a, const std::uint8_t* window) noexcept {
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
inline bool MatchesBytes(const KernelArgs& a, const std::uint8_t* window) noexcept {
    for (std::size_t j = 0; j < a.positions; ++j) {
        if ((window[j] & a.masks[j]) != a.values[j]) {
            return false;
        }
    }
    return true;
}

// `Ops` gives Anchor (an anchor in its vector form), MakeAnchor, and Block<K>(starts, anchors): bit
// i set when all K anchors match at start starts + i, for i below 64. kVerify adds the full check.
template <class Ops, std::size_t K, bool kVerify>
KernelResult ScanLoop(const KernelArgs& a) noexcept {
    typename Ops::Anchor anchors[K];
    for (std::size_t k = 0; k < K; ++k) {
        anchors[k] = Ops::MakeAnchor(a.anchors[k]);
    }
    const std::uint8_t* const data = a.data;
    ByteOffset* const out = a.out;
    std::size_t count = 0;
    std::size_t s = a.first;
    const std::size_t blockEnd = a.end < a.vectorEnd ? a.end : a.vectorEnd;
    while (s + kBlockStarts <= blockEnd) {
        // A block can hold 64 hits; stopping before it keeps the inner loop free of room checks.
        if (a.capacity - count < kBlockStarts) {
            return {count, s};
        }
        if (s + kPrefetchDistance < a.size) {
            __builtin_prefetch(data + s + kPrefetchDistance);
        }
        std::uint64_t bits = Ops::template Block<K>(data + s, anchors);
        if constexpr (kVerify) {
            while (bits != 0) {
                const auto i = static_cast<std::size_t>(__builtin_ctzll(bits));
                bits &= bits - 1;
                if (MatchesWords(a, data + s + i)) {
                    // Below size, which never exceeds the largest ByteOffset.
                    out[count++] = static_cast<ByteOffset>(s + i);
                }
            }
        } else if (bits != 0) {
            // Every set bit is a hit. Written 8 at a time whatever their number, so the loop ends
            // after the same count for most blocks and its branch is predicted; the entries past the
            // hits are overwritten later, and there are never more than 64 (the room checked above).
            const auto hitCount = static_cast<std::size_t>(__builtin_popcountll(bits));
            const auto base = static_cast<ByteOffset>(s);
            ByteOffset* write = out + count;
            for (std::size_t done = 0; done < hitCount; done += 8) {
                for (int k = 0; k < 8; ++k) {
                    // The top bit keeps ctz defined once the bits run out: it only ever yields 63.
                    write[k] = base + __builtin_ctzll(bits | kTopBit);
                    bits &= bits - 1;
                }
                write += 8;
            }
            count += hitCount;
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
KernelFunction SelectLoop(std::size_t anchors, bool verify) noexcept {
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
