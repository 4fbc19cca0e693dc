// The key compiler: turns the typed search key into the accepted key text and its acceptance table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accepttable.h"

namespace hexpeek {

/// What became of a key text.
enum class KeyStatus {
    Empty,     ///< The key text has no bytes: the search does nothing at all.
    Invalid,   ///< The key text holds a byte outside "0123456789abcdefABCDEF?".
    Compiled,  ///< The key was accepted; `accepted` and `table` are filled.
};

/// The outcome of compiling one key text.
struct CompiledKey {
    KeyStatus status = KeyStatus::Empty;
    /// For Compiled: the key text as typed (case kept), with a "0" inserted before the last
    /// character when the count was odd, so always 2 * n characters. Empty otherwise.
    std::string accepted;
    /// For Compiled: n = accepted.size() / 2 positions (n >= 1). No positions otherwise.
    AcceptTable table;
};

/// Compiles `keyText`, bytes in code page 932 taken unchanged (no trimming, no case change).
///
/// - No bytes: Empty.
/// - Any byte outside "0123456789abcdefABCDEF?" makes the key Invalid: blanks anywhere, tabs, the x
///   of a 0x prefix, separators, half-width katakana, the lead byte of any double-byte character,
///   and a NUL byte (the text is taken by its length, never cut at a NUL).
/// - Otherwise Compiled. An odd count of characters gets a "0" before its last character, so that
///   lone digit becomes the low half of a last byte whose high half is 0 (ABC -> AB0C, ? -> 0?).
///   Each character pair describes one byte: "??" accepts all 256 values, "?x" the 16 values with
///   low half x, "x?" the 16 values with high half x, two digits exactly one value; a and A give the
///   same value.
///
/// Keys of any length are compiled in full (storage grows with the key; the table takes
/// n * 1 KiB). Throws std::bad_alloc when that storage cannot be had. The result depends on
/// `keyText` alone.
[[nodiscard]] CompiledKey CompileSearchKey(std::string_view keyText);

/// The status CompileSearchKey gives `keyText`, found without building anything: for a caller that
/// checks many keys before it compiles them one at a time.
[[nodiscard]] KeyStatus SearchKeyStatus(std::string_view keyText) noexcept;

/// The accepted text CompileSearchKey gives a key text of status Compiled: the text as typed, with
/// a "0" before its last character when the count was odd.
[[nodiscard]] std::string AcceptedKeyText(std::string_view keyText);

/// One position of a key: a byte matches it when (byte & mask) == value. FF and the byte for two
/// digits, F0 and the high half for "x?", 0F and the low half for "?x", 00 and 00 for "??".
struct KeyPosition {
    std::uint8_t mask;
    std::uint8_t value;
};

/// The positions of the key whose accepted text is `accepted` (CompiledKey::accepted of a key that
/// compiled: pairs of key characters), the bytes each accepts being those of its table's row: for
/// a scan that needs no table, whose 1 KiB a position a key of 20,000 bytes would spend 20 MB on.
[[nodiscard]] std::vector<KeyPosition> AcceptedPositions(std::string_view accepted);

}  // namespace hexpeek
