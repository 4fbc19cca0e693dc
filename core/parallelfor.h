// Numbered parts run on several threads and joined: with OrderedPipeline, the way the program starts threads.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace hexpeek {

/// Runs part(0, stop) ... part(parts - 1, stop), each once, on up to `threads` threads: the calling
/// thread, which runs part 0 (so a part that must report on the caller's thread can be part 0), and
/// at most threads - 1 helpers; then each takes the lowest part not yet taken, so parts begin in
/// order. Returns once every part has ended and every helper has been joined.
///
/// - Room for every helper is set aside before the first one starts, so nothing can fail while
///   helpers run. A helper that cannot be started (no thread or no memory to be had) is no error:
///   the threads already running, the caller's among them, take its parts. `threads` 0 counts as 1.
/// - When a part throws, the stop is requested: parts not begun by then are never begun, running
///   ones see `stop.stop_requested()`, and once all have ended the first exception is rethrown.
/// - No part, no thread: `parts` 0 returns at once.
void ParallelFor(std::size_t parts, unsigned threads,
                 const std::function<void(std::size_t part, std::stop_token stop)>& part);

}  // namespace hexpeek
