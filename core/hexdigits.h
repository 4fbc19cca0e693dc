// The hexadecimal digits, upper and lower case: one table for every place that writes a byte in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hexpeek {

/// Digit i (0 to 15) in upper case: the log's hit lines, JSON's matched bytes, escaped names.
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
/// Digit i (0 to 15) in lower case: JSON's \u escapes.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

/// Writes `byte` as two upper-case digits at `out`; answers the end.
inline char* PutUpperHex(std::uint8_t byte, char* out) noexcept
{
    out[0] = kUpperHexDigits[byte >> 4];
    out[1] = kUpperHexDigits[byte & 0xF];
    return out + 2;
}

/// Writes `size` bytes from `bytes` as two upper-case digits each at `out`; answers the end.
inline char* PutUpperHex(const std::uint8_t* bytes, std::size_t size, char* out) noexcept
{
    for (std::size_t i = 0; i < size; ++i) {
        out = PutUpperHex(bytes[i], out);
    }
    return out;
}

}  // namespace hexpeek
