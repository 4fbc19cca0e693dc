// A sweep's FILEs searched side by side, their outcomes written in the walk's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileoutcome.h"
#include "sharedjobs.h"
#include "sweeplist.h"

namespace hexpeek {

/// Searches the FILEs of a SweepList in parallel and writes their outcomes in the walk's order. A
/// small file (up to kSmallFileBytes) is searched whole on a helper thread, one thread each, its
/// outcome into memory; a larger one, or standard input, is streamed in its turn on every thread, the
/// helpers meanwhile searching the small files after it. Under counting only (-c, -l), whose outcome
/// per file is a line, every file is searched on a helper: a sweep gains more from its files side by
/// side than from the threads of one. Files go to the helpers kBatchFiles at a time (more would
/// leave large neighbours, as two libraries of 100 MiB, on one thread) and their outcomes out
/// kGatherBytes at a time: a hand-over between threads, or a write, for each of thousands of small
/// files costs more than their searches.
///
/// The walk lists on the caller's thread while a helper runs the searches and writes their
/// outcomes; where no helper can be had, the caller lists it all and then searches.
class SweepScheduler {
public:
    /// What the sweep does with each entry: the front end's search, output and messages.
    class Target {
    public:
        virtual ~Target() = default;
        /// Searches the FILE `entry`, its output and messages to `output` (see FileOutput). Called
        /// on several threads at once.
        virtual FileOutcome Search(const SweepList::Entry& entry, FileOutput& output) = 0;
        /// Says why `entry`, which is no FILE (a loop, a folder that cannot be read), was passed over.
        virtual void SayPassedOver(const SweepList::Entry& entry) = 0;
        /// Writes gathered output to standard output; answers Matched, or how the write failed
        /// (WriteFailed after saying why, ReaderGone).
        virtual FileOutcome WriteOut(std::string_view text) = 0;
        /// Writes gathered messages to standard error, as they are.
        virtual void WriteErr(std::string_view text) = 0;
    };

    /// Files up to this size are searched on helper threads, one thread each, outcomes into memory.
    static constexpr std::uint64_t kSmallFileBytes = std::uint64_t{2} << 20;
    /// Small files' outcomes are written when this much has gathered (and before anything else is).
    static constexpr std::size_t kGatherBytes = std::size_t{64} << 10;
    /// Files handed to a helper at a time.
    static constexpr std::size_t kBatchFiles = 4;

    /// `countOnly`: every FILE's outcome is a line or two (-c, -l). `stopAtFirstHit`: the sweep ends
    /// at the first FILE with a hit, in the walk's order (-q).
    SweepScheduler(SweepList& list, bool countOnly, Target& target, bool stopAtFirstHit = false)
        : list_(list), countOnly_(countOnly), stopAtFirstHit_(stopAtFirstHit), target_(target)
    {}

    /// Runs the sweep to its end, until the output is gone, or to a first hit (see above).
    void Run();

    [[nodiscard]] bool AnyHit() const noexcept { return anyHit_; }
    [[nodiscard]] bool AnyError() const noexcept { return anyError_; }
    /// WriteFailed or ReaderGone once the output is gone; Matched while it is not.
    [[nodiscard]] FileOutcome Ending() const noexcept { return ending_; }

private:
    struct Outcome {
        SweepList::Entry entry;
        std::string out;
        std::string err;
        FileOutcome status = FileOutcome::NoMatch;
        bool streamed = false;
    };

    // On a helper: takes batch `batch`'s entries and searches its small files.
    bool Make(std::size_t batch, std::vector<Outcome>& outcomes);
    // Whether `entry` is streamed in its turn rather than searched on a helper.
    [[nodiscard]] bool Streamed(const SweepList::Entry& entry) const;
    // On the writing helper, in the walk's order.
    bool Consume(std::vector<Outcome>& outcomes);
    bool Flush();
    // Adds `status` up; false once the sweep is to end: the output is gone, or a first hit under -q.
    bool Take(FileOutcome status);
    void Searches();

    SweepList& list_;
    bool countOnly_;
    bool stopAtFirstHit_;
    Target& target_;
    // A batch's files are searched by its helper in turn; from a large one on, the rest are offered
    // to the helpers between their batches (see SharedJobs): two large neighbours would otherwise be
    // searched one after the other while the rest of the helpers idle.
    SharedJobs shared_;
    std::string gathered_;  // outcomes not yet written
    bool anyHit_ = false;
    bool anyError_ = false;
    FileOutcome ending_ = FileOutcome::Matched;
};

}  // namespace hexpeek
