// The search run: header, the scan with one hit line per match, and the end line.
#include "search.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>

#include "findnexthit.h"
#include "loglines.h"

namespace hexpeek {

std::int64_t RunSearch(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                       bool clearFirst, SearchLog& log, ByteOffset& lastHit) {
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("RunSearch: the key is not compiled");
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
    const std::size_t positions = key.table.Positions();
    std::int64_t hits = 0;
    lastHit = -1;
    for (;;) {
        // Only a table without positions can match at offset 2147483647 (it matches everywhere);
        // no start lies beyond it, and lastHit + 1 would overflow.
        if (lastHit == std::numeric_limits<ByteOffset>::max()) {
            break;
        }
        const std::optional<ByteOffset> hit = FindNextHit(data, size, key.table, lastHit + 1);
        if (!hit) {
            break;
        }
        // Appended before lastHit moves, so after a failing Add lastHit still names a logged match.
        log.Add(lines.HitLine(*hit, data + *hit, positions));
        lastHit = *hit;
        ++hits;
    }

    log.Add(SearchLogLines::kEnd);
    return hits;
}

}  // namespace hexpeek
