// The loop that drives a scan over the whole start range and hands its batches of hits to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "fastscanner.h"
#include "hitsink.h"
#include "units.h"

namespace hexpeek {

/// Start offsets between two progress calls of a search: 64 MiB.
inline constexpr ByteCount kProgressStep = ByteCount{64} << 20;

/// One call of a scan: examines starts from `first` below `end`, writes the hits to the front of
/// `out` and says where to go on, as FastScanner::Scan does.
using ScanStep = std::function<FastScanner::Batch(ByteOffset first, ByteOffset end, std::span<ByteOffset> out)>;

/// What DriveScan did: the hits the sink took, and whether it stopped the scan by taking fewer.
struct DriveResult {
    std::int64_t hits = 0;
    bool stopped = false;
};

/// Calls `step` from start `first` until `startsEnd`, handing each batch to `sink` as hits of `length`
/// bytes in `data`, and `progress` at every multiple of `progressStep` starts (with the offset scanned up to).
/// Sets `lastHit` to each hit the sink takes. Stops early, without reaching `startsEnd`, when the
/// sink takes fewer hits than it was given.
///
/// A step that writes no hit and does not move past `first` would make this loop for ever: that
/// is a fault of the scan, thrown as std::logic_error, so a test fails instead of hanging.
/// Does not call the sink's Begin or End.
DriveResult DriveScan(ByteOffset first, ByteOffset startsEnd, ByteCount progressStep, const ScanStep& step,
                      const std::uint8_t* data, std::size_t length, HitSink& sink, ByteOffset& lastHit,
                      const std::function<void(ByteOffset scannedUpTo)>& progress);

/// One range of a chunked search: the starts [first, end) of `data` (`size` bytes, which hold every
/// match starting there whole: a range's own bytes and the key's length - 1 after them) scanned by
/// `scanner`, every hit handed to `sink` at its offset in `data`. The window's parts of its loaded
/// data and hexpeek-find's chunks of its input are both such ranges; neither reports progress.
DriveResult ScanRange(const FastScanner& scanner, const std::uint8_t* data, ByteCount size, ByteOffset first,
                      ByteOffset end, HitSink& sink);

}  // namespace hexpeek
