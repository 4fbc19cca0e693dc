// The window's search: parts of the data scanned on threads into runs, joined into the log in order.
#include "windowsearch.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "fastscanner.h"
#include "hitlineprinter.h"
#include "machinethreads.h"
#include "parallelfor.h"
#include "runsink.h"
#include "scandriver.h"

namespace hexpeek {
namespace {

// A part is worth a thread of its own from this many starts on.
constexpr std::int64_t kMinPartStarts = std::int64_t{16} << 20;
constexpr unsigned kMaxThreads = 12;
// A part holds at most this many starts, so that its bytes (with a key's length after them) stay
// within one scan's reach of 2 GiB and its hits' offsets from its start within a run's 4 bytes.
constexpr std::int64_t kMostPartStarts = std::int64_t{1} << 30;

unsigned Threads(std::int64_t startsEnd, unsigned parts)
{
    if (parts != 0) {
        return parts;
    }
    const unsigned machine = MachineThreads(kMaxThreads);
    const std::int64_t worth = std::max<std::int64_t>(1, startsEnd / kMinPartStarts);
    return static_cast<unsigned>(std::min<std::int64_t>(worth, machine));
}

// The data's starts cut into parts, each scanned on a thread into a run of its own.
class Parts {
public:
    // Everything that can run out of memory before the log is touched is made here.
    Parts(const FastScanner& scanner, std::int64_t size, unsigned threads) : scanner_(scanner), size_(size)
    {
        const auto length = static_cast<std::int64_t>(scanner.Key().Positions());
        const std::int64_t startsEnd = size >= length ? size - length + 1 : 0;
        threads_ = Threads(startsEnd, threads);
        const auto parts = static_cast<unsigned>(
            std::max<std::int64_t>(threads_, (startsEnd + kMostPartStarts - 1) / kMostPartStarts));
        bounds_.resize(parts + 1);
        for (unsigned p = 0; p <= parts; ++p) {
            bounds_[p] = startsEnd / parts * p + startsEnd % parts * p / parts;
        }
        sinks_.reserve(parts);
        for (unsigned p = 0; p < parts; ++p) {
            // Each part's hits count from its first start, so that 4 bytes hold each whatever the
            // file's size.
            sinks_.emplace_back(scanner.Key(), static_cast<std::uint64_t>(bounds_[p]));
        }
        errors_.resize(parts);
    }

    // Scans every part of `data`; each part keeps its own failure, so that the parts before a
    // failed one still join the log whole. Where fewer threads can be had, the rest is scanned here.
    void Scan(const std::uint8_t* data)
    {
        ParallelFor(sinks_.size(), threads_, [&](std::size_t p, std::stop_token) { ScanPart(data, p); });
    }

    // The parts join the log in order; the first that stopped short ends the log's share there and
    // passes its failure on (memory running out among them: the sink's bad_alloc).
    std::int64_t Join(LogStore& log, std::int64_t& lastHit)
    {
        std::int64_t hits = 0;
        for (std::size_t p = 0; p < sinks_.size(); ++p) {
            HitRun& run = sinks_[p].Run();
            const std::size_t count = run.Size();
            if (count != 0) {
                const auto last = static_cast<std::int64_t>(run.Position(count - 1));
                log.AppendRun(std::move(run));
                hits += static_cast<std::int64_t>(count);
                lastHit = last;
            }
            if (errors_[p]) {
                std::rethrow_exception(errors_[p]);
            }
        }
        return hits;
    }

private:
    void ScanPart(const std::uint8_t* data, std::size_t p) noexcept
    {
        try {
            const std::int64_t begin = bounds_[p];
            const std::int64_t starts = bounds_[p + 1] - begin;
            // A part has at most one hit per start; only the pages its hits reach become memory.
            sinks_[p].Run().ReserveAhead(static_cast<std::size_t>(starts));
            // The part's starts and the bytes its last match reaches: the next part's first ones.
            const auto length = static_cast<std::int64_t>(scanner_.Key().Positions());
            const std::int64_t bytes = std::min(size_ - begin, starts + length - 1);
            (void)ScanRange(scanner_, data + begin, static_cast<ByteCount>(bytes), 0, static_cast<ByteOffset>(starts),
                            sinks_[p]);
        } catch (...) {
            errors_[p] = std::current_exception();
        }
    }

    const FastScanner& scanner_;
    std::int64_t size_;
    unsigned threads_ = 1;
    std::vector<std::int64_t> bounds_;
    std::vector<RunSink> sinks_;
    std::vector<std::exception_ptr> errors_;
};

}  // namespace

std::int64_t SearchIntoLog(const std::uint8_t* data, std::int64_t size, std::string_view fileLabel,
                           const CompiledKey& key, bool clearFirst, LogStore& log, std::int64_t& lastHit,
                           const BusyRunner& runBusy, unsigned threads)
{
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("SearchIntoLog: the key is not compiled");
    }
    if (key.table.Positions() == 0) {
        // The key compiler makes none: an empty key is Empty, not Compiled.
        throw std::invalid_argument("SearchIntoLog: the key has no positions");
    }
    const FastScanner scanner(key);
    Parts parts(scanner, size, threads);
    // Under "Clear+Search" the log is emptied as the run begins, once nothing can fail before it.
    if (clearFirst) {
        log.Clear();
    }
    HitLinePrinter::AddHeader(log, fileLabel, key.accepted);
    lastHit = -1;
    if (runBusy) {
        runBusy([&] { parts.Scan(data); });
    } else {
        parts.Scan(data);
    }
    const std::int64_t hits = parts.Join(log, lastHit);
    log.Add(HitLinePrinter::kEnd);
    return hits;
}

}  // namespace hexpeek
