// The search run: the fast scan driven batch by batch into the sink, progress calls, and the frame.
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

namespace {

// Hits found per scan call: enough that the call costs nothing per hit, few enough (16 KiB) to stay in
// the first-level cache between the scan writing them and the sink taking them.
constexpr std::size_t kHitBatch = 4096;

}  // namespace

DriveResult DriveScan(ByteOffset first, ByteOffset startsEnd, ByteCount progressStep, const ScanStep& step,
                      const std::uint8_t* data, std::size_t length, HitSink& sink, ByteOffset& lastHit,
                      const std::function<void(ByteOffset scannedUpTo)>& progress)
{
    std::vector<ByteOffset> batch(kHitBatch);
    DriveResult result;
    ByteOffset next = first;
    while (next < startsEnd) {
        // Scanned in steps that end at multiples of progressStep, where a progress call is due.
        const std::int64_t nextMultiple = (std::int64_t{next} / progressStep + 1) * progressStep;
        const ByteOffset stepEnd = nextMultiple < startsEnd ? static_cast<ByteOffset>(nextMultiple) : startsEnd;
        while (next < stepEnd) {
            const FastScanner::Batch found = step(next, stepEnd, batch);
            if (found.hits == 0 && found.next <= next) {
                throw std::logic_error("DriveScan: the scan neither found a hit nor moved on");
            }
            assert(found.hits <= batch.size() && found.next <= stepEnd);
            if (found.hits != 0) {
                const HitBatch hitBatch{data, std::span<const ByteOffset>(batch.data(), found.hits), length};
                std::size_t taken = 0;
                try {
                    sink.Matched(hitBatch, taken);
                } catch (...) {
                    // The log keeps the lines it took, and lastHit names the last of them.
                    if (taken != 0) {
                        lastHit = batch[taken - 1];
                    }
                    throw;
                }
                result.hits += static_cast<std::int64_t>(taken);
                if (taken != 0) {
                    lastHit = batch[taken - 1];
                }
                if (taken < found.hits) {
                    result.stopped = true;
                    return result;
                }
            }
            next = found.next;
        }
        if (progress && next % progressStep == 0) {
            progress(next);
        }
    }
    return result;
}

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
