// Hexadecimal text of a number.
#include "inttohex.h"

#include <algorithm>

namespace hexpeek {

std::string IntToHex(std::int64_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    auto rest = static_cast<std::uint32_t>(value);
    char buffer[32];
    int count = 0;
    // Runs at least once, so 0 still yields one digit.
    do {
        buffer[31 - count++] = kDigits[rest & 0xF];
        rest >>= 4;
    } while (rest != 0);
    // For 0x1F and 4 digits, count is 2 and width 4, so cells 28 and 29 become zeros: "001F".
    const int width = std::clamp(digits, count, 32);
    std::fill(buffer + 32 - width, buffer + 32 - count, '0');
    return std::string(buffer + 32 - width, static_cast<std::size_t>(width));
}

}  // namespace hexpeek
