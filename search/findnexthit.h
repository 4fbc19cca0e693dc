// The table scan: finds the next offset at which a compiled key matches the loaded data.
#pragma once

#include <cstdint>
#include <optional>

#include "accepttable.h"
#include "units.h"

namespace hexpeek {

/// Finds the lowest start offset s >= `first` at which every position of `table` accepts the data:
/// for j = 0 .. n - 1 the byte data[s + j] is accepted by row j, where n = table.Positions().
///
/// Start positions run from `first` up to and including size - n, so a match ending on the last
/// byte is found, and nothing is examined when n exceeds `size`. At each start the positions are
/// tried in order and the first refusing one ends the test there; bytes after it are not read.
/// This is the plain reference scan (at most n lookups per start, no skipping), against which
/// faster scans are checked.
///
/// - `data`: at least `size` readable bytes; may be null when `size` is 0.
/// - `size`: 0 to 2147483647; a negative size is taken as 0.
/// - `first`: a negative value is taken as 0, so the scan never reads before the data.
/// - A table of 0 positions matches at every start from `first` to `size`.
///
/// Returns the match offset, or no value when there is none.
[[nodiscard]] std::optional<ByteOffset> FindNextHit(const std::uint8_t* data, ByteCount size, const AcceptTable& table,
                                                    ByteOffset first) noexcept;

}  // namespace hexpeek
