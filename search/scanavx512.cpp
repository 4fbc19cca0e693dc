// The scan loop with AVX-512BW and VBMI2 (built for them, run only where present): one compare per anchor and block of
// 64 starts.
#include "scanloop.h"

#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI2__)
#include <immintrin.h>

#include "wide512ops.h"
#endif

namespace hexpeek::scan {

#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI2__)

namespace {

// The 64-lane register operations that Wide512Ops builds the scan loop from. StandinRegs offers
// the same members in plain C++, so a change in what one returns must be made in both.
struct Avx512Regs {
    using Vec = __m512i;

    static Vec Set1(std::uint8_t byte) noexcept { return _mm512_set1_epi8(static_cast<char>(byte)); }
    static Vec Load(const std::uint8_t* at) noexcept { return _mm512_loadu_si512(at); }
    static Vec And(Vec a, Vec b) noexcept { return _mm512_and_si512(a, b); }
    // Bit i answers for lane i, hence for the byte loaded from `at` + i.
    static std::uint64_t EqualMask(Vec a, Vec b) noexcept { return _mm512_cmpeq_epi8_mask(a, b); }

    static Vec Indices() noexcept
    {
        // The aligned load below faults on an address that is not a multiple of 64.
        alignas(64) static constexpr std::uint8_t kIndices[64] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
        return _mm512_load_si512(kIndices);
    }

    // Packs the lanes whose bit is set to the front in rising order and zeroes the rest: bits
    // 0b1010 over Indices() give 1, 3, 0, 0 and so on.
    static Vec Compress(std::uint64_t bits, Vec v) noexcept { return _mm512_maskz_compress_epi8(bits, v); }

    // Widens bytes 16 * Q to 16 * Q + 15 of `v` to 32 bits and adds `base`: index 5 with base 640
    // becomes 645. It writes all 16 entries, however many are hits, so `out` needs room for them.
    template <int Q>
    static void StoreQuarter(ByteOffset* out, Vec v, ByteOffset base) noexcept
    {
        const __m128i quarter = Q == 0 ? _mm512_castsi512_si128(v) : _mm512_extracti32x4_epi32(v, Q);
        _mm512_storeu_si512(out, _mm512_add_epi32(_mm512_cvtepu8_epi32(quarter), _mm512_set1_epi32(base)));
    }
};

}  // namespace

KernelFunction Avx512Kernel(std::size_t anchors, bool verify) noexcept
{
    return SelectLoop<Wide512Ops<Avx512Regs>>(anchors, verify);
}

#else

KernelFunction Avx512Kernel(std::size_t, bool) noexcept { return nullptr; }

#endif

}  // namespace hexpeek::scan
