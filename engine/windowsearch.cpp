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

}  // namespace

std::int64_t SearchIntoLog(const std::uint8_t* data, std::int64_t size, std::string_view fileLabel,
                           const CompiledKey& key, bool clearFirst, LogStore& log, std::int64_t& lastHit,
                           const BusyRunner& runBusy, unsigned threads)
{
    if (key.status != KeyStatus::Compiled) {
        throw std::invalid_argument("SearchIntoLog: the key is not compiled");
    }
    const std::size_t positions = key.table.Positions();
    if (positions == 0) {
        // The key compiler makes none: an empty key is Empty, not Compiled.
        throw std::invalid_argument("SearchIntoLog: the key has no positions");
    }

    // Everything that can run out of memory before the log is touched is made first.
    const FastScanner scanner(key);
    const auto length = static_cast<std::int64_t>(positions);
    const std::int64_t startsEnd = size >= length ? size - length + 1 : 0;
    const unsigned threadCount = Threads(startsEnd, threads);
    const auto parts =
        static_cast<unsigned>(std::max<std::int64_t>(threadCount, (startsEnd + kMostPartStarts - 1) / kMostPartStarts));
    std::vector<std::int64_t> bounds(parts + 1);
    for (unsigned p = 0; p <= parts; ++p) {
        bounds[p] = startsEnd / parts * p + startsEnd % parts * p / parts;
    }
    std::vector<RunSink> sinks;
    sinks.reserve(parts);
    for (unsigned p = 0; p < parts; ++p) {
        // Each part's hits count from its first start, so that 4 bytes hold each whatever the file's size.
        sinks.emplace_back(scanner.Key(), static_cast<std::uint64_t>(bounds[p]));
    }
    std::vector<std::exception_ptr> errors(parts);

    // Under "Clear+Search" the log is emptied as the run begins, once nothing can fail before it.
    if (clearFirst) {
        log.Clear();
    }
    HitLinePrinter::AddHeader(log, fileLabel, key.accepted);
    lastHit = -1;

    auto scanPart = [&](unsigned p) {
        try {
            const std::int64_t begin = bounds[p];
            const std::int64_t starts = bounds[p + 1] - begin;
            // A part has at most one hit per start; only the pages its hits reach become memory.
            sinks[p].Run().ReserveAhead(static_cast<std::size_t>(starts));
            // The part's starts and the bytes its last match reaches: the next part's first ones.
            const std::int64_t bytes = std::min(size - begin, starts + length - 1);
            (void)ScanRange(scanner, data + begin, static_cast<ByteCount>(bytes), 0, static_cast<ByteOffset>(starts),
                            sinks[p]);
        } catch (...) {
            errors[p] = std::current_exception();
        }
    };
    // Each part keeps its own failure (scanPart throws nothing), so that the parts before a failed
    // one still join the log whole; where fewer threads can be had, the rest is scanned here.
    auto work = [&] {
        ParallelFor(parts, threadCount, [&](std::size_t p, std::stop_token) { scanPart(static_cast<unsigned>(p)); });
    };
    if (runBusy) {
        runBusy(work);
    } else {
        work();
    }

    // The parts join the log in order; the first that stopped short ends the log's share there.
    std::int64_t hits = 0;
    for (unsigned p = 0; p < parts; ++p) {
        HitRun& run = sinks[p].Run();
        const std::size_t count = run.Size();
        if (count != 0) {
            const auto last = static_cast<std::int64_t>(run.Position(count - 1));
            log.AppendRun(std::move(run));
            hits += static_cast<std::int64_t>(count);
            lastHit = last;
        }
        if (errors[p]) {
            std::rethrow_exception(errors[p]);  // memory running out among them: the sink's bad_alloc
        }
    }
    log.Add(HitLinePrinter::kEnd);
    return hits;
}

}  // namespace hexpeek
