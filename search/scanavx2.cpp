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

#else

KernelFunction Avx2Kernel(std::size_t, bool) noexcept { return nullptr; }

#endif

}  // namespace hexpeek::scan
