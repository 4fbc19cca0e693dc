// The AVX-512 scan loop run through plain C++ stand-ins of its register operations, on any processor.
#include "scanloop.h"
#include "wide512ops.h"

#include <cstring>

namespace hexpeek::scan {

namespace {

// 64 byte lanes in an array, with the same results lane for lane as the AVX-512 instructions the
// loop uses; slow, and only for the tests of machines that lack AVX-512.
struct StandinRegs {
    struct Vec {
        std::uint8_t lane[64];
    };

    static Vec Set1(std::uint8_t byte) noexcept
    {
        Vec v;
        std::memset(v.lane, byte, sizeof v.lane);
        return v;
    }
    static Vec Load(const std::uint8_t* at) noexcept
    {
        Vec v;
        std::memcpy(v.lane, at, sizeof v.lane);
        return v;
    }
    static Vec And(const Vec& a, const Vec& b) noexcept
    {
        Vec v;
        for (std::size_t i = 0; i < 64; ++i) {
            v.lane[i] = static_cast<std::uint8_t>(a.lane[i] & b.lane[i]);
        }
        return v;
    }
    static std::uint64_t EqualMask(const Vec& a, const Vec& b) noexcept
    {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            bits |= static_cast<std::uint64_t>(a.lane[i] == b.lane[i]) << i;
        }
        return bits;
    }
    static Vec Indices() noexcept
    {
        Vec v;
        for (std::size_t i = 0; i < 64; ++i) {
            v.lane[i] = static_cast<std::uint8_t>(i);
        }
        return v;
    }
    static Vec Compress(std::uint64_t bits, const Vec& v) noexcept
    {
        Vec packed{};
        std::size_t to = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            if ((bits >> i) & 1U) {
                packed.lane[to++] = v.lane[i];
            }
        }
        return packed;
    }
    template <int Q>
    static void StoreQuarter(ByteOffset* out, const Vec& v, ByteOffset base) noexcept
    {
        for (std::size_t i = 0; i < 16; ++i) {
            out[i] = base + v.lane[16 * Q + i];
        }
    }
};

}  // namespace

KernelFunction Avx512StandinKernel(std::size_t anchors, bool verify) noexcept
{
    return SelectLoop<Wide512Ops<StandinRegs>>(anchors, verify);
}

}  // namespace hexpeek::scan
