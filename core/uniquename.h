// Random names for files the program makes beside others: temporary files, journals, kept old bytes.
#pragma once

#include <cstddef>
#include <string>

namespace hexpeek {

/// `length` random characters from A-Z, a-z and 0-9, from the system's random source (a clock-based
/// stand-in where it has none: names still differ between tries, and every caller makes its file
/// with a call that never replaces an existing name, retrying on EEXIST).
[[nodiscard]] std::string UniqueName(std::size_t length = 16);

}  // namespace hexpeek
