// The search run over data held whole: the fast scan driven into the sink, or the table scan.
#include "search.h"

#include <cassert>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "fastscanner.h"
#include "findnexthit.h"
#include "scandriver.h"

namespace hexpeek {

std::int64_t RunSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                       HitSink& sink, ByteOffset& lastHit, const std::function<void(ByteOffset scannedUpTo)>& progress)
{
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("RunSearch: the key is not compiled");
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

}  // namespace hexpeek
