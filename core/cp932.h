// Conversions between code page 932 byte strings, the program's texts, and UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hexpeek::cp932 {

/// The stand-in for a character that code page 932 cannot represent: the byte 0xFF, which is no
/// character of code page 932 at all, so no key accepts it and no file name can ever match it.
inline constexpr const char* kUnrepresentableMark = "\xFF";

/// True for a byte that opens a double-byte character (0x81-0x9F, 0xE0-0xFC).
[[nodiscard]] constexpr bool IsLeadByte(unsigned char byte) noexcept
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// Offset of the character that ends `text` (a double-byte character counts from its lead byte).
/// Scans from the start, since a trail byte can look like any ASCII character. `text` must not be empty.
[[nodiscard]] std::size_t LastCharStart(std::string_view text) noexcept;

/// Converts UTF-8 to code page 932. Gives nothing when `utf8` is not valid UTF-8 or holds a character
/// that code page 932 cannot represent faithfully, that is, one that would not convert back to itself
/// (¥ would become "\"): the caller decides, because a silent stand-in could change meaning.
[[nodiscard]] std::optional<std::string> FromUtf8(std::string_view utf8);

/// Converts UTF-8 to code page 932 for showing: a character without a faithful form, or a byte that
/// is not UTF-8, becomes kUnrepresentableMark, so the text names nothing it did not say.
[[nodiscard]] std::string FromUtf8Marked(std::string_view utf8);

/// Converts code page 932 to UTF-8. A byte sequence that is not valid code page 932 becomes U+FFFD,
/// one per offending byte, so that displaying a text never fails.
[[nodiscard]] std::string ToUtf8(std::string_view text);

/// Converts code page 932 to UTF-8, or gives nothing when some byte sequence is not code page 932.
[[nodiscard]] std::optional<std::string> ToUtf8Exact(std::string_view text);

/// Converts a fixed text of the program, written in UTF-8 in the source, to code page 932.
/// Every such text is representable; a text that is not is a programming error and throws std::logic_error.
[[nodiscard]] std::string Text(std::string_view utf8);

}  // namespace hexpeek::cp932
