// The tests' reference search: a compiled key's every match over data held whole, in offset order, into a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "fastscanner.h"
#include "findnexthit.h"
#include "hitsink.h"
#include "scandriver.h"
#include "searchkey.h"
#include "units.h"

namespace hexpeek::test {

/// The reference search the tests hold the product's searches against: one search of a compiled key
/// over data held whole, handed to `sink`, the plainest way the scans allow:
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
inline std::int64_t ReferenceSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel,
                                    const CompiledKey& key, HitSink& sink, ByteOffset& lastHit,
                                    const std::function<void(ByteOffset scannedUpTo)>& progress = {})
{
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("ReferenceSearch: the key is not compiled");
    }
    const std::size_t positions = key.table.Positions();
    // Built before the sink is called, so running out of memory here leaves the log as it was.
    // A table without positions (never made by the key compiler) keeps the table scan.
    std::optional<FastScanner> scanner;
    if (positions > 0) {
        scanner.emplace(key);
    }

    sink.Begin(fileLabel, key.accepted);
    lastHit = -1;
    std::int64_t hits = 0;
    if (scanner) {
        const ScanStep step = [&](ByteOffset first, ByteOffset end, std::span<ByteOffset> out) {
            return scanner->Scan(data, size, first, end, out);
        };
        const DriveResult driven =
            DriveScan(0, scanner->StartsEnd(size), kProgressStep, step, data, positions, sink, lastHit, progress);
        if (driven.stopped) {
            return driven.hits;
        }
        hits = driven.hits;
    } else {
        for (;;) {
            // A table without positions matches everywhere, up to offset 2147483647 included; no
            // start lies beyond it, and lastHit + 1 would overflow.
            if (lastHit == std::numeric_limits<ByteOffset>::max()) {
                break;
            }
            const std::optional<ByteOffset> hit = FindNextHit(data, size, key.table, lastHit + 1);
            if (!hit) {
                break;
            }
            const ByteOffset offset = *hit;
            std::size_t taken = 0;
            sink.Matched({data, std::span<const ByteOffset>(&offset, 1), positions}, taken);
            if (taken == 0) {
                return hits;
            }
            lastHit = offset;
            ++hits;
        }
    }
    sink.End();
    return hits;
}

}  // namespace hexpeek::test
