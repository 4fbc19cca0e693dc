// The log's text of a search: fixed frame lines, the file and key lines, and a hit line per hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "linelog.h"
#include "units.h"

namespace hexpeek {

/// Builds the lines a search leaves in the log. The window's log and hexpeek-find's output both
/// print through it, so the two never differ by a byte. Hit lines are written by hand into a buffer
/// that the object keeps and reuses, so a search with millions of matches allocates only when a line
/// outgrows all before it.
class HitLinePrinter {
public:
    /// Put between two searches when the log already holds text: 58 hyphen-minus characters.
    static constexpr std::string_view kSeparator = "----------------------------------------------------------";
    /// Opens a search's header.
    static constexpr std::string_view kStart = "[SrchStrt]";
    /// Closes a search that ran to its end.
    static constexpr std::string_view kEnd = "[SrchEnd]";

    /// "File:" directly followed by `label`, the loaded file's name as shown (no blank between).
    [[nodiscard]] static std::string FileLine(std::string_view label);

    /// "Key: " followed by the accepted key text, case as typed.
    [[nodiscard]] static std::string KeyLine(std::string_view acceptedKey);

    /// Adds a search's header to `log`: the separator when the log already holds text, then
    /// "[SrchStrt]", the file line and the key line. Throws what LineLog::Add throws.
    static void AddHeader(LineLog& log, std::string_view fileLabel, std::string_view acceptedKey);

    /// The hit line for a match at `offset` whose `count` data bytes start at `bytes`:
    /// "  " + the offset as an unsigned 32-bit value in uppercase hexadecimal, zero-padded to 7 digits
    /// (8 from 0x10000000 on) + ": " + for each byte two uppercase hex digits and one blank.
    /// So 2 + 7 + 2 + 3 * count characters below offset 0x10000000, one more from there on;
    /// the line ends with a blank. `bytes` may be null when `count` is 0.
    /// The view stays valid until the next call on this object or its destruction.
    /// Throws std::bad_alloc when the buffer must grow and cannot.
    [[nodiscard]] std::string_view HitLine(ByteOffset offset, const std::uint8_t* bytes, std::size_t count);

private:
    std::string buffer_;
};

/// The hex digits of `offset` in its hit line: 7, 8 from 0x10000000 on, and one more for each further
/// digit the offset needs (9 from 0x100000000 on), at most 16.
[[nodiscard]] constexpr std::size_t HitLineOffsetDigits(std::uint64_t offset) noexcept
{
    std::size_t digits = 7;
    while (digits < 16 && (offset >> (4 * digits)) != 0) {
        ++digits;
    }
    return digits;
}

/// The length of the hit line (no CR LF) of `count` bytes at `offset`: "  ", the offset's digits,
/// ": ", and two digits and a blank per byte.
[[nodiscard]] constexpr std::size_t HitLineLength(std::uint64_t offset, std::size_t count) noexcept
{
    return 2 + HitLineOffsetDigits(offset) + 2 + 3 * count;
}

/// The longest hit line of `count` bytes, at any offset (16 digits).
[[nodiscard]] constexpr std::size_t MaxHitLineLength(std::size_t count) noexcept { return 2 + 16 + 2 + 3 * count; }

/// The hit line of a match at an offset of any size: as WriteHitLine below 2^32, and with as many
/// more digits as the offset needs above (the window's files and hexpeek-find's alike).
/// `out` has room for HitLineLength(offset, count) bytes; answers the end of what it wrote.
char* WriteWideHitLine(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, char* out) noexcept;

/// Writes the hit line of HitLinePrinter::HitLine to `out`, which has room for it (HitLineLength of
/// the offset as an unsigned 32-bit value), and answers the end of what it wrote.
char* WriteHitLine(ByteOffset offset, const std::uint8_t* bytes, std::size_t count, char* out) noexcept;

/// Appends the hit line of WriteWideHitLine and its CR LF to `text`. Throws std::bad_alloc when `text`
/// cannot grow; it is then unchanged.
void AppendHitLine(std::string& text, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);

/// Writes each of `count` bytes as two uppercase hex digits and a blank, the byte columns of a hit
/// line, and answers the end of what it wrote.
char* WriteByteColumns(const std::uint8_t* bytes, std::size_t count, char* out) noexcept;

}  // namespace hexpeek
