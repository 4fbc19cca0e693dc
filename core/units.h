// Integer types that name what they count, shared by the search and the log.
#pragma once

#include <cstdint>

namespace hexpeek {

/// An offset into the data one scan is given, counted in bytes from 0 at its first byte. A scan is
/// given at most 2147483647 bytes: the window's parts of a larger file and hexpeek-find's chunks
/// each count from their own start (a 64-bit base), so that a hit takes 4 bytes whatever the file's
/// size. Signed, so that -1 can say "none".
using ByteOffset = std::int32_t;

/// A number of bytes given to one scan (0 to 2147483647).
using ByteCount = std::int32_t;

/// A number of bytes of log text, CR LF pairs included. The log can outgrow 4 GiB.
using TextLength = std::uint64_t;

/// The index of a line of the log, from 0.
using LineIndex = std::uint64_t;

}  // namespace hexpeek
