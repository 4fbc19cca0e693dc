// The table scan: one table lookup per examined data byte, stopping at the first refusal.
#include "findnexthit.h"

#include <cstddef>

namespace hexpeek {

std::optional<ByteOffset> FindNextHit(const std::uint8_t* data, ByteCount size, const AcceptTable& table,
                                      ByteOffset first) noexcept
{
    const std::size_t n = table.Positions();
    const std::size_t dataSize = size > 0 ? static_cast<std::size_t>(size) : 0;
    // Compared unsigned before subtracting, so a key longer than the data (possibly longer than any
    // int32) never wraps into a huge last start.
    if (n > dataSize) {
        return std::nullopt;
    }
    const std::size_t lastStart = dataSize - n;
    const std::size_t firstStart = first > 0 ? static_cast<std::size_t>(first) : 0;

    // size_t counters: s may reach lastStart = 2147483647 and still be incremented without overflow.
    for (std::size_t s = firstStart; s <= lastStart; ++s) {
        const std::uint8_t* window = data + s;
        std::size_t j = 0;
        while (j < n && table.Row(j)[window[j]] != 0) {
            ++j;
        }
        if (j == n) {
            // s <= lastStart <= size, so it fits in a ByteOffset.
            return static_cast<ByteOffset>(s);
        }
    }
    return std::nullopt;
}

}  // namespace hexpeek
