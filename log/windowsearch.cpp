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

unsigned PartCount(ByteOffset startsEnd, unsigned parts)
{
    if (parts != 0) {
        return parts;
    }
    const unsigned machine = MachineThreads(kMaxThreads);
    const std::int64_t worth = std::max<std::int64_t>(1, std::int64_t{startsEnd} / kMinPartStarts);
    return static_cast<unsigned>(std::min<std::int64_t>(worth, machine));
}

}  // namespace

std::int64_t SearchIntoLog(const std::uint8_t* data, ByteCount size, std::string_view fileLabel, const CompiledKey& key,
                           bool clearFirst, LogStore& log, ByteOffset& lastHit, const BusyRunner& runBusy,
                           unsigned threads)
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
    const ByteOffset startsEnd = scanner.StartsEnd(size);
    const unsigned parts = PartCount(startsEnd, threads);
    std::vector<RunSink> sinks;
    sinks.reserve(parts);
    for (unsigned p = 0; p < parts; ++p) {
        sinks.emplace_back(scanner.Key());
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
            const auto begin = static_cast<ByteOffset>(std::int64_t{startsEnd} * p / parts);
            const auto end = static_cast<ByteOffset>(std::int64_t{startsEnd} * (p + 1) / parts);
            // A part has at most one hit per start; only the pages its hits reach become memory.
            sinks[p].Run().ReserveAhead(static_cast<std::size_t>(end - begin));
            (void)ScanRange(scanner, data, size, begin, end, sinks[p]);
        } catch (...) {
            errors[p] = std::current_exception();
        }
    };
    // Each part keeps its own failure (scanPart throws nothing), so that the parts before a failed
    // one still join the log whole; where fewer threads can be had, the rest is scanned here.
    auto work = [&] {
        ParallelFor(parts, parts, [&](std::size_t p, std::stop_token) { scanPart(static_cast<unsigned>(p)); });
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
            const ByteOffset last = run.Offset(count - 1);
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
