// The fast scan: loop choice per processor, clamping of the start range, and the "??" key without a scan.
#include "fastscanner.h"

#include <algorithm>
#include <cassert>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace hexpeek {

namespace {

// The level HEXPEEK_SCAN_MAX names, or Best when it is unset or names none.
ScanLevel LevelCap() noexcept
{
    const char* cap = std::getenv("HEXPEEK_SCAN_MAX");
    if (cap != nullptr) {
        for (const ScanLevel level : kScanLevels) {
            if (std::strcmp(cap, ScanLevelName(level)) == 0) {
                return level;
            }
        }
    }
    return ScanLevel::Best;
}

#if defined(__x86_64__)
// Whether the processor counts bits with TZCNT (BMI1) and LZCNT, which the AVX2 loop is built with.
// Every processor with AVX2 has had both so far; one without them gets the SSE2 loop.
bool HasBitCounts() noexcept
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    constexpr unsigned kBmi1 = 1U << 3;   // leaf 7, EBX
    constexpr unsigned kLzcnt = 1U << 5;  // leaf 0x80000001, ECX
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & kBmi1) == 0) {
        return false;
    }
    return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & kLzcnt) != 0;
}
#endif

// Whether this processor can run the AVX2 loop; asked on its own, since a processor with AVX-512
// is not bound to have the bit counts too.
bool HasAvx2Loop() noexcept
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2") != 0 && HasBitCounts();
    return has;
#else
    return false;
#endif
}

ScanLevel HardwareLevel() noexcept
{
#if defined(__x86_64__)
    // Asks the processor (and whether the system saves the wide registers).
    if (__builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0) {
        return ScanLevel::Avx512;
    }
    return HasAvx2Loop() ? ScanLevel::Avx2 : ScanLevel::Sse2;
#else
    return ScanLevel::Portable;
#endif
}

// The order of the real instruction sets; the stand-in is no step on it.
int Rank(ScanLevel level) noexcept
{
    switch (level) {
    case ScanLevel::Portable:
    case ScanLevel::Avx512Standin:
        return 0;
    case ScanLevel::Sse2:
        return 1;
    case ScanLevel::Avx2:
        return 2;
    case ScanLevel::Avx512:
    case ScanLevel::Best:
        return 3;
    }
    return 0;
}

ScanLevel BestLevel() noexcept
{
    // Decided once, at the first call.
    static const ScanLevel best = [] {
        const ScanLevel hardware = HardwareLevel();
        const ScanLevel cap = LevelCap();
        if (cap == ScanLevel::Avx512Standin) {
            return ScanLevel::Portable;
        }
        if (Rank(cap) >= Rank(hardware)) {
            return hardware;
        }
        return cap == ScanLevel::Avx2 && !HasAvx2Loop() ? ScanLevel::Sse2 : cap;
    }();
    return best;
}

scan::KernelFunction LoopFor(ScanLevel level, std::size_t anchors, bool verify) noexcept
{
    switch (level) {
    case ScanLevel::Sse2:
        return scan::Sse2Kernel(anchors, verify);
    case ScanLevel::Avx2:
        return scan::Avx2Kernel(anchors, verify);
    case ScanLevel::Avx512:
        return scan::Avx512Kernel(anchors, verify);
    case ScanLevel::Avx512Standin:
        return scan::Avx512StandinKernel(anchors, verify);
    case ScanLevel::Portable:
    case ScanLevel::Best:
        break;
    }
    return scan::PortableKernel(anchors, verify);
}

}  // namespace

const char* ScanLevelName(ScanLevel level) noexcept
{
    switch (level) {
    case ScanLevel::Portable:
        return "portable";
    case ScanLevel::Avx512Standin:
        return "avx512-standin";
    case ScanLevel::Sse2:
        return "sse2";
    case ScanLevel::Avx2:
        return "avx2";
    case ScanLevel::Avx512:
        return "avx512";
    case ScanLevel::Best:
        break;
    }
    return "best";
}

bool FastScanner::Available(ScanLevel level) noexcept
{
    switch (level) {
    case ScanLevel::Portable:
    case ScanLevel::Avx512Standin:
    case ScanLevel::Best:
        return true;
    case ScanLevel::Avx2:
        return HasAvx2Loop() && Rank(level) <= Rank(BestLevel());
    case ScanLevel::Sse2:
    case ScanLevel::Avx512:
        return LoopFor(level, 1, false) != nullptr && Rank(level) <= Rank(BestLevel());
    }
    return false;
}

namespace {

// The smallest period of `bytes` (the least p with bytes[i] == bytes[i + p] for every i), by the
// prefix function: linear in the length.
std::size_t SmallestPeriod(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::size_t> border(bytes.size() + 1, 0);  // border[i]: the longest proper border of the first i
    for (std::size_t i = 1, k = 0; i < bytes.size(); ++i) {
        while (k > 0 && bytes[i] != bytes[k]) {
            k = border[k];
        }
        if (bytes[i] == bytes[k]) {
            ++k;
        }
        border[i + 1] = k;
    }
    return bytes.size() - border[bytes.size()];
}

// Whether the `length` bytes at `a` and `b` are the same: by hand for the few bytes of a short
// period, where a call of memcmp per hit would cost more than the comparison.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) noexcept
{
    if (length <= 8) {
        for (std::size_t i = 0; i < length; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    return std::memcmp(a, b, length) == 0;
}

}  // namespace

FastScanner::FastScanner(const CompiledKey& key, ScanLevel level) : FastScanner(FastKey(key), level) {}

FastScanner::FastScanner(FastKey key, ScanLevel level)
    : key_(std::move(key)), level_(level == ScanLevel::Best ? BestLevel() : level)
{
    if (!Available(level_)) {
        throw std::invalid_argument("FastScanner: this processor cannot run the scan level asked for");
    }
    const std::vector<std::uint8_t>& masks = key_.Masks();
    if (key_.Positions() >= kLongExactKey &&
        std::all_of(masks.begin(), masks.end(), [](std::uint8_t mask) { return mask == 0xFF; })) {
        period_ = SmallestPeriod(key_.Values());
    }
    for (const KeyAnchor& anchor : key_.Anchors()) {
        anchors_.push_back(scan::KernelAnchor{anchor.offset, anchor.mask, anchor.value});
    }
    if (!anchors_.empty()) {
        loop_ = LoopFor(level_, anchors_.size(), key_.NeedsVerify());
    }
}

ByteOffset FastScanner::StartsEnd(ByteCount size) const noexcept
{
    const std::size_t n = key_.Positions();
    const std::size_t dataSize = size > 0 ? static_cast<std::size_t>(size) : 0;
    // n >= 1, so size - n + 1 <= size fits in a ByteOffset.
    return n > dataSize ? 0 : static_cast<ByteOffset>(dataSize - n + 1);
}

FastScanner::Batch FastScanner::Scan(const std::uint8_t* data, ByteCount size, ByteOffset first, ByteOffset end,
                                     std::span<ByteOffset> out) const
{
    if (out.size() < kMinimumRoom) {
        throw std::invalid_argument("FastScanner::Scan: room for fewer hits than one block");
    }
    const ByteOffset startsEnd = StartsEnd(size);
    const ByteOffset from = first > 0 ? first : 0;
    const ByteOffset to = end < startsEnd ? end : startsEnd;
    if (from >= to) {
        return {0, from > to ? from : to};
    }

    if (loop_ == nullptr) {
        // Every position is "??": every start matches and no byte needs reading.
        const auto room = static_cast<ByteOffset>(
            out.size() < static_cast<std::size_t>(to - from) ? out.size() : static_cast<std::size_t>(to - from));
        for (ByteOffset i = 0; i < room; ++i) {
            out[static_cast<std::size_t>(i)] = from + i;
        }
        return {static_cast<std::size_t>(room), from + room};
    }

    if (period_ != 0) {
        return ScanLongExact(data, size, from, to, out);
    }
    return Kernel(data, size, from, to, out);
}

FastScanner::Batch FastScanner::Kernel(const std::uint8_t* data, ByteCount size, ByteOffset from, ByteOffset to,
                                       std::span<ByteOffset> out) const
{
    const auto dataSize = static_cast<std::size_t>(size);
    const std::size_t span = key_.ReadSpan();
    const scan::KernelArgs args{
        data,
        dataSize,
        static_cast<std::size_t>(from),
        static_cast<std::size_t>(to),
        span > dataSize ? 0 : dataSize - span + 1,
        anchors_.data(),
        key_.WordOffsets().data(),
        key_.WordMasks().data(),
        key_.WordValues().data(),
        key_.WordOffsets().size(),
        key_.Masks().data(),
        key_.Values().data(),
        key_.Positions(),
        out.data(),
        out.size(),
    };
    const scan::KernelResult result = loop_(args);
    // A loop that wrote past its room or moved outside its range would corrupt or lose hits.
    assert(result.hits <= out.size());
    assert(result.next >= args.first && result.next <= args.end);
    assert(result.hits != 0 || result.next > args.first);
    // next <= to, a ByteOffset.
    return {result.hits, static_cast<ByteOffset>(result.next)};
}

FastScanner::Batch FastScanner::ScanLongExact(const std::uint8_t* data, ByteCount size, ByteOffset from, ByteOffset to,
                                              std::span<ByteOffset> out) const
{
    const std::size_t n = key_.Positions();
    const std::uint8_t* const key = key_.Values().data();
    const std::size_t p = period_;
    const auto end = static_cast<std::size_t>(to);
    auto s = static_cast<std::size_t>(from);
    // The last match found, p before s: the next start whose match costs p bytes to check. A call
    // that goes on from a batch that filled starts just so; one comparison of the key tells.
    std::optional<std::size_t> last;
    if (s >= p && s < end && std::memcmp(data + s - p, key, n) == 0) {
        last = s - p;
    }
    std::size_t count = 0;
    while (s < end) {
        std::size_t at = s;
        if (last && *last + p == s) {
            // Its first n - p bytes are the last match's last ones; no start between the two could
            // match, p being the key's smallest period. A run of 10 million hits of 20,000 zero
            // bytes costs a byte each.
            if (!SameBytes(data + *last + n, key + n - p, p)) {
                last.reset();
                ++s;
                continue;
            }
        } else {
            // The next match by the anchors' vector scan, its first hit alone: at most one block's
            // candidates get the key's full check, once for each run of matches.
            ByteOffset first[kMinimumRoom];
            const Batch found = Kernel(data, size, static_cast<ByteOffset>(s), to, first);
            if (found.hits == 0) {
                if (static_cast<std::size_t>(found.next) >= end) {
                    break;
                }
                s = static_cast<std::size_t>(found.next);
                continue;
            }
            at = static_cast<std::size_t>(first[0]);
        }
        if (count == out.size()) {
            return {count, static_cast<ByteOffset>(at)};
        }
        out[count++] = static_cast<ByteOffset>(at);
        last = at;
        s = at + p;
    }
    return {count, to};
}

}  // namespace hexpeek
