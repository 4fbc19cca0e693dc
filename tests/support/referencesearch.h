// The tests' reference search: a compiled key's every match over data held whole, in offset order, into a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "hitsink.h"
#include "naivesearch.h"
#include "scandriver.h"
#include "searchkey.h"
#include "units.h"

namespace hexpeek::test {

/// The reference search the tests hold the product's searches against: one search of a compiled key
/// over data held whole, handed to `sink`, the plainest way there is: Begin(fileLabel,
/// key.accepted), then every match in rising offset order, overlapping ones included (the naive
/// oracle's, written from the key's rules alone: no product scan), in batches, then End.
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
/// the last match taken.
inline std::int64_t ReferenceSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel,
                                    const CompiledKey& key, HitSink& sink, ByteOffset& lastHit,
                                    const std::function<void(ByteOffset scannedUpTo)>& progress = {})
{
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("ReferenceSearch: the key is not compiled");
    }
    // Made before the sink is called, so running out of memory here leaves the log as it was.
    const NaiveKey naive(key.accepted);
    const auto positions = static_cast<ByteCount>(naive.Positions());
    const ByteOffset startsEnd = size >= positions ? size - positions + 1 : 0;
    std::vector<ByteOffset> batch;
    batch.reserve(4096);
    sink.Begin(fileLabel, key.accepted);
    lastHit = -1;
    std::int64_t hits = 0;
    // Hands the batch on; false when the sink took fewer than all (the run stops there).
    const auto handOn = [&] {
        std::size_t taken = 0;
        try {
            sink.Matched({data, batch, naive.Positions(), {}}, taken);
        } catch (...) {
            hits += static_cast<std::int64_t>(taken);
            lastHit = taken != 0 ? batch[taken - 1] : lastHit;
            throw;
        }
        hits += static_cast<std::int64_t>(taken);
        lastHit = taken != 0 ? batch[taken - 1] : lastHit;
        const bool all = taken == batch.size();
        batch.clear();
        return all;
    };
    for (ByteOffset s = 0; s < startsEnd; ++s) {
        if (naive.MatchesAt(data, static_cast<std::size_t>(size), static_cast<std::size_t>(s))) {
            batch.push_back(s);
        }
        // The hits below each step's end go out before its progress.
        const bool stepEnds = (s + 1) % kProgressStep == 0 && s + 1 < startsEnd;
        if ((batch.size() == batch.capacity() || stepEnds) && !batch.empty() && !handOn()) {
            return hits;
        }
        if (stepEnds && progress) {
            progress(s + 1);
        }
    }
    if (!batch.empty() && !handOn()) {
        return hits;
    }
    sink.End();
    return hits;
}

}  // namespace hexpeek::test
