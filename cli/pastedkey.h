// Keys as people paste them (48 89 ?? 24, 0x48,0x89, \x48\x89, {48 89}) read as the window's key box has them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hexpeek::cli {

/// A key read from the command line, or where it is wrong.
struct PastedKey {
    enum class Problem {
        None,
        Character,  ///< `character` at `column` is no hex digit, "?" nor separator
        OddDigits,  ///< the byte at `column` has one digit (or a third)
    };
    std::string key;  ///< the key as the window's box would have it typed (4889??24), when no problem
    Problem problem = Problem::None;
    std::size_t column = 0;  ///< 1-based, in characters (UTF-8), of the fault
    std::string character;   ///< the character at fault, its bytes as given
};

/// Reads `given` (the locale's bytes) as a key. Hex digits and "?" alone are the window's own form
/// and stay as they are, an odd count too (the key compiler pads it). Anything else is a pasted
/// form: blanks, line ends, ",", "-" and ":" part the bytes; a byte may be written 0x48 or \x48; the whole
/// may stand in braces ({48 89 ?? 24}, as rule files write hex strings). There every byte has two
/// digits ("48 8 9" is wrong, as is 0x488), so that a byte is never guessed at; a group of several
/// bytes (4889 ??24, as hex dumps group them) is read in its order. Case stays as given.
[[nodiscard]] PastedKey ReadPastedKey(std::string_view given);

/// The key whose bytes are `bytes` (a text's, for -t): two uppercase hex digits a byte.
[[nodiscard]] std::string KeyOfBytes(std::string_view bytes);

/// The valid UTF-8 text `utf8` as UTF-16LE: two bytes a character, four beyond the first plane.
[[nodiscard]] std::string Utf16le(std::string_view utf8);

}  // namespace hexpeek::cli
