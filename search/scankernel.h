// The interface of the vector scan loops: their arguments, their result and how one is picked per instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "units.h"

// Only plain types here: the loops are built once per instruction set, some with wider vector
// instructions enabled, and no inline function of a shared header may be compiled that way.
namespace hexpeek::scan {

/// One anchor as the loops take it; see KeyAnchor.
struct KernelAnchor {
    std::size_t offset;
    std::uint8_t mask;
    std::uint8_t value;
};

/// Everything one call of a scan loop needs. All counts and offsets in bytes.
struct KernelArgs {
    const std::uint8_t* data;  ///< the loaded data
    std::size_t size;          ///< its size
    std::size_t first;         ///< first start offset to examine
    std::size_t end;           ///< starts below this are examined; at most size - n + 1
    /// Starts below this may be tested 64 at a time: every byte a block of 64 starts or their
    /// check reads lies below `size` (size - ReadSpan + 1, or 0 when the data is shorter).
    std::size_t vectorEnd;
    const KernelAnchor* anchors;     ///< the key's anchors, as many as the loop was picked for
    const std::size_t* wordOffsets;  ///< the check words (FastKey::WordOffsets and so on)
    const std::uint64_t* wordMasks;
    const std::uint64_t* wordValues;
    std::size_t wordCount;
    const std::uint8_t* masks;  ///< per position, for the byte-wise check of the last starts
    const std::uint8_t* values;
    std::size_t positions;  ///< n
    ByteOffset* out;        ///< room for `capacity` hits
    std::size_t capacity;   ///< at least kBlockStarts
};

/// What a loop did: `hits` offsets written to `out` in rising order, and `next`, the first start
/// it did not examine (`end` when it finished, else one past a start that filled `out`, or the start
/// of a block it had no room for).
struct KernelResult {
    std::size_t hits;
    std::size_t next;
};

/// Starts a loop tests at once; `capacity` must be at least this.
inline constexpr std::size_t kBlockStarts = 64;

using KernelFunction = KernelResult (*)(const KernelArgs&) noexcept;

/// The loop for `anchors` anchors (1 to 4), with or without the full check of candidates.
/// Plain C++ loops, for any processor.
KernelFunction PortableKernel(std::size_t anchors, bool verify) noexcept;
/// SSE2, 16 starts per compare; only on x86-64 (null elsewhere).
KernelFunction Sse2Kernel(std::size_t anchors, bool verify) noexcept;
/// AVX2, 32 starts per compare; only on x86-64 (null elsewhere), and to be called only where the
/// processor has AVX2.
KernelFunction Avx2Kernel(std::size_t anchors, bool verify) noexcept;
/// AVX-512BW and VBMI2, 64 starts per compare; only on x86-64 (null elsewhere), and to be called only
/// where the processor and the system have both.
KernelFunction Avx512Kernel(std::size_t anchors, bool verify) noexcept;
/// The AVX-512 loop with its register operations done by plain C++ on arrays of 64 bytes: the same
/// logic on any processor, so the tests run it everywhere.
KernelFunction Avx512StandinKernel(std::size_t anchors, bool verify) noexcept;

/// What the key-set filter multiplies a window by to hash it: 2^32 / golden ratio, which spreads
/// near values apart and lets every byte of the window reach the product's top bits.
inline constexpr std::uint32_t kGramHashFactor = 0x9E3779B1U;

/// The key-set filter's marks (see KeySetScanner): bit m of `marks` (as 32-bit words, least
/// significant bit first) is set when some gram's window hashes to m, the hash being the window (its
/// first `gramBytes` bytes, 3 or 4, the rest zero) times kGramHashFactor shifted right by `markShift`.
struct GramMarks {
    const std::uint32_t* marks;
    unsigned markShift;
    std::size_t stride;     ///< 1 to 4: windows at every stride-th place
    std::size_t gramBytes;  ///< 3 or 4
};

/// Looks at groups of 8 windows, at from + j * stride for j in 0..7, then at from + 8 * stride and on,
/// while a group's first place is at most `last`; answers the first group's first place with a
/// marked window, or the first place past `last` where a group would begin. Reads up to 16 bytes
/// from a group's first place and from its fifth window's place: the caller sees that they lie in
/// the data.
using MarkedGroupFunction = std::int64_t (*)(const std::uint8_t* data, std::int64_t from, std::int64_t last,
                                             const GramMarks& marks) noexcept;
/// AVX2, 8 windows hashed at once; only on x86-64 (null elsewhere), and to be called only where the
/// processor has AVX2.
MarkedGroupFunction Avx2MarkedGroup() noexcept;

}  // namespace hexpeek::scan
