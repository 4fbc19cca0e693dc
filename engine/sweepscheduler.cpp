// The sweep's helpers: small files searched in batches into memory, large ones streamed in their turn.
#include "sweepscheduler.h"

#include <sys/stat.h>

#include "machinethreads.h"
#include "orderedpipeline.h"
#include "parallelfor.h"

namespace hexpeek {

bool SweepScheduler::Streamed(const SweepList::Entry& entry) const
{
    if (entry.path == "-") {
        return true;
    }
    if (countOnly_) {
        return false;
    }
    // A larger file is streamed in its turn: its size is looked at here, on the helpers, where the
    // walk did not.
    std::int64_t size = entry.size;
    struct stat status {};
    if (size < 0 && stat(entry.path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        size = status.st_size;
    }
    return size >= 0 && static_cast<std::uint64_t>(size) > kSmallFileBytes;
}

bool SweepScheduler::Make(std::size_t batch, std::vector<Outcome>& outcomes)
{
    (void)shared_.Help();
    outcomes.resize(kBatchFiles);
    for (std::size_t n = 0; n < kBatchFiles; ++n) {
        Outcome& outcome = outcomes[n];
        if (!list_.Get(batch * kBatchFiles + n, outcome.entry)) {
            outcomes.resize(n);
            break;
        }
        outcome.out.clear();
        outcome.err.clear();
        outcome.streamed = false;
    }
    shared_.Run(outcomes.size(), [&](std::size_t n) {
        Outcome& outcome = outcomes[n];
        if (outcome.entry.kind != SweepList::Entry::Kind::File) {
            return;
        }
        outcome.streamed = Streamed(outcome.entry);
        if (!outcome.streamed) {
            FileOutput buffered{&outcome.out, &outcome.err};
            outcome.status = target_.Search(outcome.entry, buffered);
        }
    });
    if (outcomes.empty()) {
        // The walk is over: what is left is the batches still being searched.
        (void)shared_.Help();
        return false;
    }
    return true;
}

bool SweepScheduler::Take(FileOutcome status)
{
    if (status == FileOutcome::ReaderGone || status == FileOutcome::WriteFailed) {
        ending_ = status;
        return false;
    }
    anyHit_ = anyHit_ || status == FileOutcome::Matched;
    anyError_ = anyError_ || status == FileOutcome::Error;
    return !(stopAtFirstHit_ && anyHit_);
}

bool SweepScheduler::Flush()
{
    const FileOutcome written = target_.WriteOut(gathered_);
    gathered_.clear();
    return written == FileOutcome::Matched || Take(written);
}

bool SweepScheduler::Consume(std::vector<Outcome>& outcomes)
{
    for (Outcome& outcome : outcomes) {
        const SweepList::Entry& entry = outcome.entry;
        if (entry.kind != SweepList::Entry::Kind::File) {
            // What the walk could not look at is said in its place, after the output before it.
            if (!Flush()) {
                return false;
            }
            target_.SayPassedOver(entry);
            anyError_ = true;
            continue;
        }
        if (outcome.streamed) {
            FileOutput direct;
            if (!Flush() || !Take(target_.Search(entry, direct))) {
                return false;
            }
            continue;
        }
        gathered_ += outcome.out;
        // A message comes after the output before it, as it would from a search of its own: the
        // two may share a terminal.
        if (!outcome.err.empty()) {
            if (!Flush()) {
                return false;
            }
            target_.WriteErr(outcome.err);
        }
        if (!Take(outcome.status) || (gathered_.size() >= kGatherBytes && !Flush())) {
            return false;
        }
    }
    return true;
}

void SweepScheduler::Searches()
{
    struct Done {
        SweepList& list;
        ~Done() { list.Stop(); }  // an output gone, or a failure: the walk need go no further
    } done{list_};
    list_.Taking();  // the walk need not run far ahead of the searches
    // Outcomes wait for their turn behind a file that takes long (a 100 MiB library searched on
    // one thread): a count or a name each, thousands may wait; a log may be long, a few do.
    const unsigned helpers = MachineThreads();
    const std::size_t inFlight = countOnly_ ? 64 * std::size_t{helpers} : 2 * std::size_t{helpers};
    if (OrderedPipeline<std::vector<Outcome>>(
            SIZE_MAX, helpers, inFlight,
            [this](std::size_t batch, std::vector<Outcome>& outcomes) { return Make(batch, outcomes); },
            [this](std::size_t, std::vector<Outcome>& outcomes) { return Consume(outcomes); })) {
        (void)Flush();
    }
}

void SweepScheduler::Run()
{
    ParallelFor(2, 2, [&](std::size_t part, std::stop_token) {
        if (part == 0) {
            list_.List();
        } else {
            Searches();
        }
    });
}

}  // namespace hexpeek
