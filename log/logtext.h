// The log's whole text for a save: handed out in order, or written into memory at its places.
#pragma once

#include <functional>
#include <string_view>

#include "logstore.h"

namespace hexpeek {

/// Hands the whole text of `log` to `write` in order, in pieces of about LogStore::kWriteChunkBytes
/// (hit lines are made into a buffer as they go, the next pieces of a large run on helper threads
/// while one is written; text is handed out where it lies); an empty log calls it never. A write
/// that cannot go on throws (a save's FileFailure{Write}): the exception passes on once the helpers
/// have stopped, and no piece after it is handed out.
void WriteLogText(const LogStore& log, const std::function<void(std::string_view chunk)>& write);

/// Writes the whole text of `log` to `out`, which has room for GetTextLen() bytes, each piece at its
/// place, on several threads at once for a large log. Before writing text bytes [from, to) it calls
/// `prepare(from, to)`, from any of those threads, and writes them only if it answers true. Answers
/// false once `prepare` refused: the pieces then written are a part, not a prefix, of the text.
/// Used to fill a mapped file (the prepare step makes its pages); the log must not change meanwhile.
bool WriteLogTextInto(const LogStore& log, char* out,
                      const std::function<bool(TextLength from, TextLength to)>& prepare);

}  // namespace hexpeek
