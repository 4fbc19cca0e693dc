// The loop that drives a scan over a range of starts, batch by batch, into a sink.
#include "scandriver.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <stdexcept>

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
    // On the stack, and not filled first: a scan of each small chunk (a sweep's files) would
    // otherwise allocate it anew, and a thread's heap grow and shrink back each time.
    std::array<ByteOffset, kHitBatch> batch;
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
                const HitBatch hitBatch{data, std::span<const ByteOffset>(batch.data(), found.hits), length, {}};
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

DriveResult ScanRange(const FastScanner& scanner, const std::uint8_t* data, ByteCount size, ByteOffset first,
                      ByteOffset end, HitSink& sink)
{
    const ScanStep step = [&](ByteOffset from, ByteOffset stop, std::span<ByteOffset> out) {
        return scanner.Scan(data, size, from, stop, out);
    };
    ByteOffset last = -1;
    return DriveScan(first, end, kProgressStep, step, data, scanner.Key().Positions(), sink, last, {});
}

}  // namespace hexpeek
