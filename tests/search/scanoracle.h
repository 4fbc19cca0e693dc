// Helpers for the fast scan's tests: every hit by the naive oracle, and by a FastScanner in batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fastscanner.h"
#include "naivesearch.h"
#include "searchkey.h"

namespace hexpeek::test {

/// Every match of `key` from `first` on, by the naive oracle (written from the key's rules alone).
inline std::vector<ByteOffset> OracleHits(const std::uint8_t* data, ByteCount size, const CompiledKey& key,
                                          ByteOffset first = 0)
{
    std::vector<ByteOffset> hits;
    for (const std::uint64_t hit : NaiveHits(key.accepted, data, static_cast<std::size_t>(size))) {
        if (static_cast<ByteOffset>(hit) >= first) {
            hits.push_back(static_cast<ByteOffset>(hit));
        }
    }
    return hits;
}

/// Every match by `scanner` from `first`, in Scans with room for `room` hits (at least
/// FastScanner::kMinimumRoom); a small room makes every batch end early and resume. A Scan that
/// makes no progress ends the list with -1, which no expected list holds.
inline std::vector<ByteOffset> FastHits(const FastScanner& scanner, const std::uint8_t* data, ByteCount size,
                                        ByteOffset first = 0, std::size_t room = 4096)
{
    std::vector<ByteOffset> hits;
    std::vector<ByteOffset> out(room);
    const ByteOffset end = scanner.StartsEnd(size);
    ByteOffset next = first;
    while (next < end) {
        const FastScanner::Batch batch = scanner.Scan(data, size, next, end, out);
        hits.insert(hits.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(batch.hits));
        // A Scan that neither finds nor moves would be called forever.
        if (batch.hits == 0 && batch.next <= next) {
            hits.push_back(-1);
            break;
        }
        next = batch.next;
    }
    return hits;
}

/// The levels this processor runs, Portable first.
inline std::vector<ScanLevel> AvailableLevels()
{
    std::vector<ScanLevel> levels;
    for (const ScanLevel level : kScanLevels) {
        if (FastScanner::Available(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

inline const char* LevelName(ScanLevel level) { return ScanLevelName(level); }

}  // namespace hexpeek::test
