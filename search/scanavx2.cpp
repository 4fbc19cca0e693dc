// The scan loop with AVX2 (built with -mavx2, run only where present): 32 starts per compare, 2 per anchor and block.
#include "scanloop.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>
#endif

namespace hexpeek::scan {

#if defined(__x86_64__) && defined(__AVX2__)

namespace {

struct Avx2Ops {
    struct Anchor {
        __m256i mask;
        __m256i value;
        std::size_t offset;
    };

    static Anchor MakeAnchor(const KernelAnchor& anchor) noexcept
    {
        return {_mm256_set1_epi8(static_cast<char>(anchor.mask)), _mm256_set1_epi8(static_cast<char>(anchor.value)),
                anchor.offset};
    }

    // 0xFF in each lane whose byte at `at`, masked, equals the anchor's value.
    static __m256i Equal(const std::uint8_t* at, const Anchor& anchor) noexcept
    {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, anchor.mask), anchor.value);
    }

    template <std::size_t K>
    static std::uint64_t Block(const std::uint8_t* starts, const Anchor* anchors) noexcept
    {
        constexpr std::size_t kLanes = 32;
        std::uint64_t bits = 0;
        // Unrolled whatever the size of the loop around: as loops, these reload every anchor from
        // memory and shift by a count in a register.
#pragma GCC unroll 4
        for (std::size_t q = 0; q < kBlockStarts / kLanes; ++q) {
            __m256i all = Equal(starts + anchors[0].offset + q * kLanes, anchors[0]);
#pragma GCC unroll 4
            for (std::size_t k = 1; k < K; ++k) {
                all = _mm256_and_si256(all, Equal(starts + anchors[k].offset + q * kLanes, anchors[k]));
            }
            const auto lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(all));
            bits |= static_cast<std::uint64_t>(lanes) << (q * kLanes);
        }
        return bits;
    }
};

}  // namespace

KernelFunction Avx2Kernel(std::size_t anchors, bool verify) noexcept { return SelectLoop<Avx2Ops>(anchors, verify); }

namespace {

std::int64_t MarkedGroup(const std::uint8_t* data, std::int64_t from, std::int64_t last,
                         const GramMarks& marks) noexcept
{
    // Each 128-bit half holds four windows, bytes i * stride .. + 3 of its 16 (the fourth zeroed for
    // a gram of three); the upper half is loaded from the fifth window's place.
    alignas(16) std::uint8_t picks[16];
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::size_t b = 0; b < 4; ++b) {
            picks[w * 4 + b] = b < marks.gramBytes ? static_cast<std::uint8_t>(w * marks.stride + b) : 0x80;
        }
    }
    const __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(picks));
    const __m256i pick = _mm256_set_m128i(half, half);
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(kGramHashFactor));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(marks.markShift));
    const __m256i low5 = _mm256_set1_epi32(31);
    const __m256i one = _mm256_set1_epi32(1);
    const auto step = static_cast<std::int64_t>(8 * marks.stride);
    const auto upper = static_cast<std::int64_t>(4 * marks.stride);
    const auto* words = reinterpret_cast<const int*>(marks.marks);
    std::int64_t p = from;
    for (; p <= last; p += step) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(data + p + upper),
                                                  reinterpret_cast<const __m128i*>(data + p));
        const __m256i windows = _mm256_shuffle_epi8(bytes, pick);
        const __m256i mark = _mm256_srl_epi32(_mm256_mullo_epi32(windows, factor), shift);
        const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(mark, 5), 4);
        const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(mark, low5)), one);
        if (_mm256_testz_si256(bit, bit) == 0) {
            break;
        }
    }
    return p;
}

}  // namespace

MarkedGroupFunction Avx2MarkedGroup() noexcept { return MarkedGroup; }

#else

KernelFunction Avx2Kernel(std::size_t, bool) noexcept { return nullptr; }

MarkedGroupFunction Avx2MarkedGroup() noexcept { return nullptr; }

#endif

}  // namespace hexpeek::scan
