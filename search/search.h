// The search run: hands a compiled key's every match, in offset order, to a hit sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "hitsink.h"
#include "searchkey.h"
#include "units.h"

namespace hexpeek {

/// Runs one search of an already compiled key over the loaded data and hands it to `sink`:
/// Begin(fileLabel, key.accepted), then every match in rising offset order, overlapping ones
/// included, in batches (exactly the starts the table scan FindNextHit finds, found by FastScanner),
/// then End.
///
/// - `data`: at least `size` readable bytes (size 0 to 2147483647); may be null when `size` is 0.
/// - `key`: must have status Compiled; anything else throws std::invalid_argument before the sink
///   is called (empty and invalid keys are the caller's to handle, with no change to the log).
/// - `lastHit`: set to -1 at the start, then to each match the sink took; so after the run the
///   offset of the last match taken, or -1 when there was none.
/// - `progress`: when set, called after each further kProgressStep start offsets have been
///   examined and their hits taken, with the offset examined up to (a multiple of kProgressStep):
///   so never more often than once per 64 MiB of data, and not at all for data of less than 64 MiB.
///   An exception from it propagates like one from the sink.
///
/// Returns the number of matches the sink took. When the sink takes fewer hits than it was given,
/// the run stops there without End. An exception from the sink propagates: `lastHit` then names
/// the last match taken. A scan that reports neither a hit nor progress would loop for ever; that
/// internal fault throws std::logic_error instead.
std::int64_t RunSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                       HitSink& sink, ByteOffset& lastHit,
                       const std::function<void(ByteOffset scannedUpTo)>& progress = {});

/// Start offsets between two calls of RunSearch's progress callback: 64 MiB.
inline constexpr ByteCount kProgressStep = ByteCount{64} << 20;

}  // namespace hexpeek
