// The hexadecimal digits, upper and lower case: one table for every place that writes a byte in hex.
#pragma once

#include <string_view>

namespace hexpeek {

/// Digit i (0 to 15) in upper case: the log's hit lines, JSON's matched bytes, escaped names.
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
/// Digit i (0 to 15) in lower case: JSON's \u escapes.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

}  // namespace hexpeek
