// A stretch of the log as the text a copy hands out: its bytes, or straight into UTF-16 while all is ASCII.
#pragma once

#include <string>

#include "loglayout.h"
#include "logstore.h"

namespace hexpeek {

/// The text of `log` from `begin` to `end` (begin <= end) as a copy hands it out: the first line from
/// its column, the whole lines between, the last line up to its column, each line end as one LF
/// ("\n") rather than CR LF. A column past a line's end counts as its end; a `begin` at or past the
/// last line gives no text, an `end` past it the text to the log's end. Code page 932 bytes.
[[nodiscard]] std::string SelectionBytes(const LogStore& log, TextPosition begin, TextPosition end);

/// The length of SelectionBytes in bytes, found without making them.
[[nodiscard]] TextLength SelectionLength(const LogStore& log, TextPosition begin, TextPosition end);

/// Writes the text SelectionBytes gives, widened byte for byte to UTF-16, at `out` (room for
/// SelectionLength code units), and answers true; answers false as soon as a byte beyond ASCII is
/// met (a file name in Japanese), `out` then holding nothing of use. Hit lines are all ASCII, so a
/// copy of millions of them never goes through a code page. A large stretch (kParallelFrom bytes
/// and more) is written on several threads, each into its own place of `out`; the log must not
/// change meanwhile.
bool WidenSelectionAscii(const LogStore& log, TextPosition begin, TextPosition end, char16_t* out);

/// From this many bytes between the first and the last line on, WidenSelectionAscii uses threads.
inline constexpr TextLength kParallelSelectionFrom = TextLength{16} << 20;

}  // namespace hexpeek
