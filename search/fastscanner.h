// The fast scan: finds every match of a key by vector compares of its anchors, checking each candidate in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fastkey.h"
#include "scankernel.h"
#include "searchkey.h"
#include "units.h"

namespace hexpeek {

/// Which scan loop a FastScanner runs.
enum class ScanLevel {
    Portable,       ///< plain C++, any processor
    Avx512Standin,  ///< the AVX-512 loop through plain C++ stand-ins of its instructions, any processor
    Sse2,           ///< x86-64 only
    Avx2,           ///< x86-64 processors with AVX2, BMI1 and LZCNT only
    Avx512,         ///< x86-64 processors with AVX-512BW and VBMI2 only
    Best,           ///< the fastest this processor has (never the stand-in)
};

/// Every level but Best, slowest first.
inline constexpr ScanLevel kScanLevels[] = {ScanLevel::Portable, ScanLevel::Avx512Standin, ScanLevel::Sse2,
                                            ScanLevel::Avx2, ScanLevel::Avx512};

/// The level's name as HEXPEEK_SCAN_MAX and the tests' output spell it: "portable", "avx512-standin",
/// "sse2", "avx2", "avx512" or "best".
[[nodiscard]] const char* ScanLevelName(ScanLevel level) noexcept;

/// Finds the matches of one key in rising offset order, overlapping ones included: exactly the
/// starts FindNextHit finds with the key's table, but tested 64 at a time.
///
/// Each block of 64 starts is tested against the key's anchors with vector compares (SSE2, AVX2 or
/// AVX-512BW on x86-64, picked when the scanner is built), the results folded into a 64-bit mask,
/// and each set bit checked against the whole key when the anchors do not cover it. The last starts, where a
/// block would read past the data, are tested one by one; no byte outside [0, size) is ever read.
/// A key of "??" only reads nothing and matches at every start.
class FastScanner {
public:
    /// Least room a Scan needs for hits: one block's worth.
    static constexpr std::size_t kMinimumRoom = scan::kBlockStarts;

    /// What one Scan did.
    struct Batch {
        std::size_t hits = 0;  ///< offsets written to the front of `out`, rising
        ByteOffset next = 0;   ///< first start not examined: Scan again from here, or done when it is the end
    };

    /// Builds the scanner for `key`. Throws std::invalid_argument when FastKey does, or when `level`
    /// names a loop this processor cannot run (see Available); std::bad_alloc when out of memory.
    explicit FastScanner(const CompiledKey& key, ScanLevel level = ScanLevel::Best);
    /// The same for a key already in its fast form.
    explicit FastScanner(FastKey key, ScanLevel level = ScanLevel::Best);

    /// Whether this processor can run `level` (Best, Portable and the stand-in always). The
    /// environment variable HEXPEEK_SCAN_MAX, when it names a level, caps the instruction sets used
    /// to that one, as on a processor that has no more (HEXPEEK_SCAN_MAX=avx2 on an AVX-512 machine).
    [[nodiscard]] static bool Available(ScanLevel level) noexcept;

    /// The level the scanner runs (never Best).
    [[nodiscard]] ScanLevel Level() const noexcept { return level_; }

    [[nodiscard]] const FastKey& Key() const noexcept { return key_; }

    /// One past the last start at which a key of n positions fits in `size` bytes: size - n + 1,
    /// or 0 when n exceeds `size` (or `size` is negative).
    [[nodiscard]] ByteOffset StartsEnd(ByteCount size) const noexcept;

    /// Examines the starts from `first` up to but not including `end`, writing each match offset to
    /// `out` until it is full.
    ///
    /// - `data`: at least `size` readable bytes (size 0 to 2147483647, negative taken as 0); may be
    ///   null when `size` is 0.
    /// - `first`: negative taken as 0. `end`: taken as StartsEnd(size) when above it.
    /// - `out`: room for at least kMinimumRoom offsets, else std::invalid_argument.
    ///
    /// Returns how many hits were written and where to go on: when `out` fills up, `next` is one
    /// past the last hit written or the start of a block that might not have fit; otherwise it is
    /// max(first, end) after clamping. Scanning from `next` again continues the same list.
    Batch Scan(const std::uint8_t* data, ByteCount size, ByteOffset first, ByteOffset end,
               std::span<ByteOffset> out) const;

    /// Keys without a wildcard of at least this many positions are scanned by their period (see
    /// ScanLongExact): each candidate's full check would cost the key's length again at every hit.
    static constexpr std::size_t kLongExactKey = 64;

private:
    // The anchors' vector scan over [from, to) of the data, `from` below `to`.
    Batch Kernel(const std::uint8_t* data, ByteCount size, ByteOffset from, ByteOffset to,
                 std::span<ByteOffset> out) const;
    // The scan of a long key without wildcards: the vector scan for the next match, then the matches
    // that follow it one period apart, each checked by the period's bytes alone.
    Batch ScanLongExact(const std::uint8_t* data, ByteCount size, ByteOffset from, ByteOffset to,
                        std::span<ByteOffset> out) const;

    FastKey key_;
    ScanLevel level_;
    std::vector<scan::KernelAnchor> anchors_;
    scan::KernelFunction loop_ = nullptr;
    std::size_t period_ = 0;  // a long key without wildcards: its smallest period; 0 otherwise
};

}  // namespace hexpeek
