// The search run: header, the fast scan with one hit line per match, progress calls, and the end line.
#include "search.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "fastscanner.h"
#include "findnexthit.h"
#include "loglines.h"

namespace hexpeek {

namespace {

// Hits found per scan call: enough that the call costs nothing per hit, few enough (16 KiB) to stay in
// the first-level cache between the scan writing them and the lines being made.
constexpr std::size_t kHitBatch = 4096;

}  // namespace

std::int64_t RunSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                       bool clearFirst, SearchLog& log, ByteOffset& lastHit,
                       const std::function<void(ByteOffset scannedUpTo)>& progress) {
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("RunSearch: the key is not compiled");
    }
    const std::size_t positions = key.table.Positions();
    // Built before the log is touched, so running out of memory here leaves the log as it was.
    // A table without positions (never made by the key compiler) keeps the table scan.
    std::optional<FastScanner> scanner;
    std::vector<ByteOffset> batch;
    if (positions > 0) {
        scanner.emplace(key);
        batch.resize(kHitBatch);
    }

    if (clearFirst) {
        log.Clear();
    }
    // An empty line still counts as text (its CR LF), so a log holding only one still gets the separator.
    if (log.GetTextLen() > 0) {
        log.Add(SearchLogLines::kSeparator);
    }
    log.Add(SearchLogLines::kStart);
    log.Add(SearchLogLines::FileLine(fileLabel));
    log.Add(SearchLogLines::KeyLine(key.accepted));

    SearchLogLines lines;
    std::int64_t hits = 0;
    lastHit = -1;
    if (scanner) {
        const ByteOffset startsEnd = scanner->StartsEnd(size);
        ByteOffset next = 0;
        while (next < startsEnd) {
            // Scanned in steps of kProgressStep, so each step ends where a progress call is due.
            const ByteOffset stepEnd = startsEnd - next > kProgressStep ? next + kProgressStep : startsEnd;
            while (next < stepEnd) {
                const FastScanner::Batch found = scanner->Scan(data, size, next, stepEnd, batch);
                for (std::size_t i = 0; i < found.hits; ++i) {
                    const ByteOffset hit = batch[i];
                    // Appended before lastHit moves, so after a failing Add lastHit still names a logged match.
                    log.Add(lines.HitLine(hit, data + hit, positions));
                    lastHit = hit;
                    ++hits;
                }
                next = found.next;
            }
            if (progress && next % kProgressStep == 0) {
                progress(next);
            }
        }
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
            log.Add(lines.HitLine(*hit, data + *hit, positions));
            lastHit = *hit;
            ++hits;
        }
    }

    log.Add(SearchLogLines::kEnd);
    return hits;
}

}  // namespace hexpeek
