// The search run: writes a compiled key's header, every match and the end line into the log.
#pragma once

#include <cstdint>
#include <string_view>

#include "searchkey.h"
#include "searchlog.h"
#include "units.h"

namespace hexpeek {

/// Runs one search of an already compiled key over the loaded data and writes it into `log`:
///
/// 1. If `clearFirst`, the log is cleared (the caller decides: Enter in the key box under
///    "Clear+Search").
/// 2. If the log then holds any text (GetTextLen() > 0), the separator line.
/// 3. "[SrchStrt]", "File:" + `fileLabel`, "Key: " + key.accepted.
/// 4. `lastHit` = -1, then every match in rising offset order, overlapping ones included, each
///    appended as its hit line as soon as it is found, `lastHit` set to its offset.
/// 5. "[SrchEnd]".
///
/// - `data`: at least `size` readable bytes (size 0 to 2147483647); may be null when `size` is 0.
/// - `key`: must have status Compiled; anything else throws std::invalid_argument before the log
///   is touched (empty and invalid keys are the caller's to handle, with no change to the log).
/// - `lastHit`: in/out; after the search the offset of the last match, or -1 when there was none.
///
/// Returns the number of matches. An exception from the log (memory exhausted) propagates: the
/// lines appended so far stay, "[SrchEnd]" is not written, and `lastHit` names the last match
/// whose line was appended.
std::int64_t RunSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                       bool clearFirst, SearchLog& log, ByteOffset& lastHit);

}  // namespace hexpeek
