// The scan loop with SSE2, the x86-64 baseline: 16 starts per compare, 4 compares per anchor and block.
#include "scanloop.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace hexpeek::scan {

#if defined(__x86_64__)

namespace {

struct Sse2Ops {
    struct Anchor {
        __m128i mask;
        __m128i value;
        std::size_t offset;
    };

    static Anchor MakeAnchor(const KernelAnchor& anchor) noexcept
    {
        return {_mm_set1_epi8(static_cast<char>(anchor.mask)), _mm_set1_epi8(static_cast<char>(anchor.value)),
                anchor.offset};
    }

    // 0xFF in each lane whose byte at `at`, masked, equals the anchor's value.
    static __m128i Equal(const std::uint8_t* at, const Anchor& anchor) noexcept
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_cmpeq_epi8(_mm_and_si128(bytes, anchor.mask), anchor.value);
    }

    template <std::size_t K>
    static std::uint64_t Block(const std::uint8_t* starts, const Anchor* anchors) noexcept
    {
        constexpr std::size_t kLanes = 16;
        std::uint64_t bits = 0;
        // Unrolled whatever the size of the loop around: as loops, these reload every anchor from
        // memory and shift by a count in a register.
#pragma GCC unroll 4
        for (std::size_t q = 0; q < kBlockStarts / kLanes; ++q) {
            __m128i all = Equal(starts + anchors[0].offset + q * kLanes, anchors[0]);
#pragma GCC unroll 4
            for (std::size_t k = 1; k < K; ++k) {
                all = _mm_and_si128(all, Equal(starts + anchors[k].offset + q * kLanes, anchors[k]));
            }
            const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(all));
            bits |= static_cast<std::uint64_t>(lanes) << (q * kLanes);
        }
        return bits;
    }
};

}  // namespace

KernelFunction Sse2Kernel(std::size_t anchors, bool verify) noexcept { return SelectLoop<Sse2Ops>(anchors, verify); }

#else

KernelFunction Sse2Kernel(std::size_t, bool) noexcept { return nullptr; }

#endif

}  // namespace hexpeek::scan
