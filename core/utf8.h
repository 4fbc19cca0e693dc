// The well-formedness rule of UTF-8, for names and texts that must be shown or kept exactly.
#pragma once

#include <cstddef>
#include <string_view>

namespace hexpeek::utf8 {

/// The length of the well-formed UTF-8 character at `text[at]` (`at` below text.size()): 1 for
/// ASCII, 2 to 4 for a multi-byte one, and 0 where the bytes there are none (a stray continuation
/// byte, an overlong form, a surrogate, a value beyond U+10FFFF, or a sequence cut short).
[[nodiscard]] std::size_t CharLength(std::string_view text, std::size_t at) noexcept;

/// Whether every byte of `text` belongs to a well-formed UTF-8 character.
[[nodiscard]] bool IsValid(std::string_view text) noexcept;

}  // namespace hexpeek::utf8
