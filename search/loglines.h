// The lines a search writes into the log: fixed frame lines, the file and key lines, and hit lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "units.h"

namespace hexpeek {

/// Builds the search's log lines. Hit lines are written by hand into a buffer that the object keeps
/// and reuses, so a search with millions of matches allocates only when a line outgrows all before it.
class SearchLogLines {
public:
    /// Put between two searches when the log already holds text: 58 hyphen-minus characters.
    static constexpr std::string_view kSeparator = "----------------------------------------------------------";
    /// Opens a search's header.
    static constexpr std::string_view kStart = "[SrchStrt]";
    /// Closes a search that ran to its end.
    static constexpr std::string_view kEnd = "[SrchEnd]";

    /// `value` as an unsigned 32-bit number in hexadecimal, digits 0-9 and uppercase A-F, zero-padded
    /// to at least `digits` digits and given more digits when the value needs them (never cut).
    /// A `digits` below 1 means no padding (0 still gives "0"); above 32 it is taken as 32.
    /// A member rather than a free function, so it never competes with the window layer's own
    /// helper of the same name when both headers are included.
    [[nodiscard]] static std::string IntToHex(std::uint32_t value, int digits);

    /// "File:" directly followed by `label`, the loaded file's name as shown (no blank between).
    [[nodiscard]] static std::string FileLine(std::string_view label);

    /// "Key: " followed by the accepted key text, case as typed.
    [[nodiscard]] static std::string KeyLine(std::string_view acceptedKey);

    /// The hit line for a match at `offset` whose `count` data bytes start at `bytes`:
    /// "  " + IntToHex(offset as unsigned, 7) + ": " + for each byte two uppercase hex digits and one blank.
    /// So 2 + 7 + 2 + 3 * count characters below offset 0x10000000, one more from there on;
    /// the line ends with a blank. `bytes` may be null when `count` is 0.
    /// The view stays valid until the next call on this object or its destruction.
    /// Throws std::bad_alloc when the buffer must grow and cannot.
    [[nodiscard]] std::string_view HitLine(ByteOffset offset, const std::uint8_t* bytes, std::size_t count);

private:
    std::string buffer_;
};

}  // namespace hexpeek
