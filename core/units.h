// Integer types that name what they count, shared by the search and the log.
#pragma once

#include <cstdint>

namespace hexpeek {

/// An offset into the loaded data, counted in bytes from 0 at the first byte.
/// The loaded data never holds more than 2147483647 bytes, so this is a signed 32-bit value.
using ByteOffset = std::int32_t;

/// A number of bytes of loaded data (0 to 2147483647).
using ByteCount = std::int32_t;

/// A number of bytes of log text, CR LF pairs included. The log can outgrow 4 GiB.
using TextLength = std::uint64_t;

/// The index of a line of the log, from 0.
using LineIndex = std::uint64_t;

}  // namespace hexpeek
