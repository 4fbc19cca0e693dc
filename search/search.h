// The search run: writes a compiled key's header, every match and the end line into the log.
#pragma once

#include <cstdint>
#include <functional>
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
///    appended as its hit line, `lastHit` set to its offset. The matches are found by FastScanner
///    a batch at a time, exactly the ones the table scan FindNextHit finds.
/// 5. "[SrchEnd]".
///
/// - `data`: at least `size` readable bytes (size 0 to 2147483647); may be null when `size` is 0.
/// - `key`: must have status Compiled; anything else throws std::invalid_argument before the log
///   is touched (empty and invalid keys are the caller's to handle, with no change to the log).
/// - `lastHit`: in/out; after the search the offset of the last match, or -1 when there was none.
///
/// - `progress`: when set, called after each further kProgressStep start offsets have been
///    examined and their hit lines appended, with the offset examined up to (a multiple of
///    kProgressStep): so never more often than once per 64 MiB of data, and not at all for data of
///    less than 64 MiB. An exception from it propagates like one from the log.
///
/// Returns the number of matches. An exception from the log (memory exhausted) propagates: the
/// lines appended so far stay, "[SrchEnd]" is not written, and `lastHit` names the last match
/// whose line was appended.
std::int64_t RunSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                       bool clearFirst, SearchLog& log, ByteOffset& lastHit,
                       const std::function<void(ByteOffset scannedUpTo)>& progress = {});

/// Start offsets between two calls of RunSearch's progress callback: 64 MiB.
inline constexpr ByteCount kProgressStep = ByteCount{64} << 20;

}  // namespace hexpeek
