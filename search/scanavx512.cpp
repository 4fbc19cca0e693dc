// The scan loop with AVX-512BW and VBMI2 (built for them, run only where present): one compare per anchor and block of 64 starts.
#include "scanloop.h"

#include <utility>

#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI2__)
#include <immintrin.h>
#endif

namespace hexpeek::scan {

#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI2__)

namespace {

struct Avx512Ops {
    static_assert(sizeof(ByteOffset) == 4, "hits are widened from bytes to 32-bit offsets");

    struct Anchor {
        __m512i mask;
        __m512i value;
        std::size_t offset;
    };

    // 0, 1, ... 63: the index of each byte.
    static __m512i Indices() noexcept {
        alignas(64) static constexpr std::uint8_t kIndices[64] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
        return _mm512_load_si512(kIndices);
    }

    // 16 byte indices, each plus the block's first start, as 16 offsets at `out`.
    static void Store(ByteOffset* out, __m128i indices, __m512i bases) noexcept {
        _mm512_storeu_si512(out, _mm512_add_epi32(_mm512_cvtepu8_epi32(indices), bases));
    }

    static Anchor MakeAnchor(const KernelAnchor& anchor) noexcept {
        return {_mm512_set1_epi8(static_cast<char>(anchor.mask)), _mm512_set1_epi8(static_cast<char>(anchor.value)),
                anchor.offset};
    }

    // Bit i set when the byte at `at` + i, masked, equals the anchor's value.
    static std::uint64_t Equal(const std::uint8_t* at, const Anchor& anchor) noexcept {
        const __m512i bytes = _mm512_loadu_si512(at);
        return _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, anchor.mask), anchor.value);
    }

    // Writes base + i for every bit i of `bits`, rising, and answers how many. The byte indices of
    // the set bits are packed to the front of one register and widened 16 at a time; the first 16 are
    // stored whatever their number, so a block with a few hits takes one branch, not one per hit (the
    // room for 64 is there, and entries past the hits are overwritten later).
    static std::size_t WriteHits(std::uint64_t bits, ByteOffset base, ByteOffset* out) noexcept {
        const __m512i packed = _mm512_maskz_compress_epi8(bits, Indices());
        const __m512i bases = _mm512_set1_epi32(base);
        const auto hits = static_cast<std::size_t>(__builtin_popcountll(bits));
        Store(out, _mm512_castsi512_si128(packed), bases);
        if (hits > 16) [[unlikely]] {
            Store(out + 16, _mm512_extracti32x4_epi32(packed, 1), bases);
            if (hits > 32) {
                Store(out + 32, _mm512_extracti32x4_epi32(packed, 2), bases);
                if (hits > 48) {
                    Store(out + 48, _mm512_extracti32x4_epi32(packed, 3), bases);
                }
            }
        }
        return hits;
    }

    // A block's 64 starts fit one register, so each anchor's compare gives the block's bits at once.
    // The compares are kept apart and their results ANDed afterwards: chaining them through masked
    // compares would make each wait for the last one and leave the processor idle.
    template <std::size_t K>
    static std::uint64_t Block(const std::uint8_t* starts, const Anchor* anchors) noexcept {
        return [&]<std::size_t... k>(std::index_sequence<k...>) {
            return (Equal(starts + anchors[k].offset, anchors[k]) & ...);
        }(std::make_index_sequence<K>{});
    }
};

}  // namespace

KernelFunction Avx512Kernel(std::size_t anchors, bool verify) noexcept {
    return SelectLoop<Avx512Ops>(anchors, verify);
}

#else

KernelFunction Avx512Kernel(std::size_t, bool) noexcept {
    return nullptr;
}

#endif

}  // namespace hexpeek::scan
