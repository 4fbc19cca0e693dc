// Hexadecimal text of a number, as the platform's IntToHex writes it.
#pragma once

#include <cstdint>
#include <string>

namespace hexpeek {

/// `value` taken as an unsigned 32-bit number, in uppercase hexadecimal, zero-padded to at least
/// `digits` digits and never cut: IntToHex(0x10000000, 7) is "10000000". `digits` above 32 is
/// treated as 32 (the padding is of no use past that).
[[nodiscard]] std::string IntToHex(std::int64_t value, int digits);

}  // namespace hexpeek
