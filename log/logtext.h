// The log's whole text for a save: handed out in order, or written into memory at its places.
#pragma once

#include <functional>
#include <string_view>

#include "logstore.h"

namespace hexpeek {

/// Hands the whole text of `log` to `write` in order, in pieces of about LogStore::kWriteChunkBytes
/// (hit lines are made into a buffer as they go, the next pieces of a large run on helper threads
/// while one is written; text is handed out where it lies). Stops as soon as `write` returns false
/// and then returns false; returns true when every piece was taken (at once for an empty log,
/// without calling `write`). An exception from `write` passes on once the helpers have stopped.
bool WriteLogText(const LogStore& log, const std::function<bool(std::string_view chunk)>& write);

/// Writes the whole text of `log` to `out`, which has room for GetTextLen() bytes, each piece at its
/// place, on several threads at once for a large log. Before writing text bytes [from, to) it calls
/// `prepare(from, to)`, from any of those threads, and writes them only if it answers true. Answers
/// false once `prepare` refused: the pieces then written are a part, not a prefix, of the text.
/// Used to fill a mapped file (the prepare step makes its pages); the log must not change meanwhile.
bool WriteLogTextInto(const LogStore& log, char* out,
                      const std::function<bool(TextLength from, TextLength to)>& prepare);

}  // namespace hexpeek
