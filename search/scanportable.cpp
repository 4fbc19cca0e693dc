// The scan loop in plain C++: byte compares folded into the same 64-start blocks, for any processor.
#include "scanloop.h"

namespace hexpeek::scan {

namespace {

struct PortableOps {
    struct Anchor {
        std::size_t offset = 0;
        std::uint8_t mask = 0;
        std::uint8_t value = 0;
    };

    static Anchor MakeAnchor(const KernelAnchor& anchor) noexcept { return {anchor.offset, anchor.mask, anchor.value}; }

    template <std::size_t K>
    static std::uint64_t Block(const std::uint8_t* starts, const Anchor* anchors) noexcept
    {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < kBlockStarts; ++i) {
            // Without early exits, so the compiler may turn the loop into vector code where it can.
            bool all = true;
            for (std::size_t k = 0; k < K; ++k) {
                all = all && (starts[anchors[k].offset + i] & anchors[k].mask) == anchors[k].value;
            }
            bits |= static_cast<std::uint64_t>(all) << i;
        }
        return bits;
    }
};

}  // namespace

KernelFunction PortableKernel(std::size_t anchors, bool verify) noexcept
{
    return SelectLoop<PortableOps>(anchors, verify);
}

}  // namespace hexpeek::scan
