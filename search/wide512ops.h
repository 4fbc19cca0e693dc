// The AVX-512 scan loop's operations, written once over a 64-lane byte register type.
#pragma once

// Included by the AVX-512 loop, with the processor's registers, and by its stand-in, with plain
// arrays: the same logic then runs in the tests on any machine. Everything here has internal
// linkage, so the copy built with AVX-512 enabled never stands in for the other.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "scanloop.h"

namespace hexpeek::scan {
namespace {

// `Regs` gives a 64-byte register type Vec and:
//   Set1(byte) -> Vec              every lane `byte`
//   Load(at) -> Vec                64 bytes from `at` (any alignment)
//   And(a, b) -> Vec
//   EqualMask(a, b) -> uint64      bit i set where lane i of a equals lane i of b
//   Indices() -> Vec               lane i holds i
//   Compress(bits, v) -> Vec       the lanes of v whose bit is set, packed to the front, the rest 0
//   StoreQuarter<Q>(out, v, base)  out[i] = base + lane 16 * Q + i, for i below 16
template <class Regs>
struct Wide512Ops {
    using Vec = typename Regs::Vec;
    static_assert(sizeof(ByteOffset) == 4, "hits are widened from bytes to 32-bit offsets");

    struct Anchor {
        Vec mask;
        Vec value;
        std::size_t offset;
    };

    static Anchor MakeAnchor(const KernelAnchor& anchor) noexcept
    {
        return {Regs::Set1(anchor.mask), Regs::Set1(anchor.value), anchor.offset};
    }

    // Bit i set when the byte at `at` + i, masked, equals the anchor's value.
    static std::uint64_t Equal(const std::uint8_t* at, const Anchor& anchor) noexcept
    {
        return Regs::EqualMask(Regs::And(Regs::Load(at), anchor.mask), anchor.value);
    }

    // Writes base + i for every bit i of `bits`, rising, and answers how many. The byte indices of
    // the set bits are packed to the front of one register and widened 16 at a time; the first 16 are
    // stored whatever their number, so a block with a few hits takes one branch, not one per hit (the
    // room for 64 is there, and entries past the hits are overwritten later).
    static std::size_t WriteHits(std::uint64_t bits, ByteOffset base, ByteOffset* out) noexcept
    {
        const Vec packed = Regs::Compress(bits, Regs::Indices());
        const auto hits = static_cast<std::size_t>(__builtin_popcountll(bits));
        Regs::template StoreQuarter<0>(out, packed, base);
        if (hits > 16) [[unlikely]] {
            Regs::template StoreQuarter<1>(out + 16, packed, base);
            if (hits > 32) {
                Regs::template StoreQuarter<2>(out + 32, packed, base);
                if (hits > 48) {
                    Regs::template StoreQuarter<3>(out + 48, packed, base);
                }
            }
        }
        return hits;
    }

    // A block's 64 starts fit one register, so each anchor's compare gives the block's bits at once.
    // The compares are kept apart and their results ANDed afterwards: chaining them through masked
    // compares would make each wait for the last one and leave the processor idle.
    template <std::size_t K>
    static std::uint64_t Block(const std::uint8_t* starts, const Anchor* anchors) noexcept
    {
        return [&]<std::size_t... k>(std::index_sequence<k...>)
        {
            return (Equal(starts + anchors[k].offset, anchors[k]) & ...);
        }
        (std::make_index_sequence<K>{});
    }
};

}  // namespace
}  // namespace hexpeek::scan
