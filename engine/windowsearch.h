// A search from the window: the frame as text lines, the hits as compact runs found on several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "logstore.h"
#include "searchkey.h"
#include "units.h"

namespace hexpeek {

/// Runs the heavy part of a handler, `work`, and returns when it has ended, passing on what it
/// threw: on another thread while the window keeps serving its picture, or simply in place.
using BusyRunner = std::function<void(const std::function<void()>& work)>;

/// One search of the window into its log: under `clearFirst` the log is emptied first (after the scan is built, so a
/// key that cannot be searched leaves it as it was); then the separator when the log holds text, "[SrchStrt]", "File:"
/// + `fileLabel`, "Key: " + the accepted key, a line per match in rising offset order, overlapping
/// ones included, and "[SrchEnd]".
///
/// The hits are kept as HitRuns (4 + key bytes each). The start offsets are split into parts, each
/// scanned into its own run counting from the part's first start, on `threads` threads (0: as many as
/// the machine has, at most 12, with at least 16 Mi starts each; fewer where fewer can be had), inside
/// `runBusy` (in place when it is empty); the runs then join the log in offset order, on the caller's
/// thread. There are as many parts as threads, more where a part would hold more than 2^30 starts.
/// `data`: `size` bytes, any size the memory allows; offsets past FFFFFFFF get more digits.
///
/// - `key`: status Compiled (and so with at least one position), else std::invalid_argument before
///   the log is touched.
/// - `lastHit`: -1 at the start, then the last match stored.
///
/// Returns the number of matches. When memory runs out, the log keeps every hit line up to the first
/// one that could not be kept, "[SrchEnd]" is not written, and std::bad_alloc passes on.
std::int64_t SearchIntoLog(const std::uint8_t* data, std::int64_t size, std::string_view fileLabel,
                           const CompiledKey& key, bool clearFirst, LogStore& log, std::int64_t& lastHit,
                           const BusyRunner& runBusy = {}, unsigned threads = 0);

}  // namespace hexpeek
