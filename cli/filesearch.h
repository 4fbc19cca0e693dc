// The search of one FILE from the command line: its name taken, the file opened, the hits printed.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checkedname.h"
#include "filedescriptor.h"
#include "fileoutcome.h"
#include "hitprinter.h"
#include "keysetscanner.h"
#include "reporter.h"
#include "streamlog.h"
#include "streamsearch.h"
#include "sweeplist.h"

namespace hexpeek::cli {

/// What a run's FILEs came to, added up as they are searched (for the JSON summary).
struct RunTotals {
    std::atomic<std::uint64_t> files{0};          ///< FILEs searched to their end
    std::atomic<std::uint64_t> filesWithHits{0};  ///< of those, the ones some key hit
    std::atomic<std::uint64_t> bytes{0};          ///< bytes searched in them
    std::atomic<std::int64_t> hits{0};            ///< hits of every key in them
};

/// What every FILE of a run is searched for, and how its outcome is written.
struct SearchPlan {
    std::optional<KeySetScanner> keys;   ///< the keys to search, none of them empty
    std::vector<std::string> shownKeys;  ///< each as the window would have it typed, for -c
    bool several = false;                ///< a sweep: a FILE without a hit writes nothing
    bool countOnly = false;              ///< -c, -l or -q: no log
    bool listFiles = false;              ///< -l
    bool json = false;                   ///< --json, and neither -c nor -l
    bool quiet = false;                  ///< -q: nothing written, the search stops at a first hit
    bool countNames = false;             ///< -c lines begin with the FILE's name
    bool nulAfterName = false;           ///< -Z: a NUL follows each name -c and -l write
    std::int64_t maxHits = 0;            ///< -m: at most this many hits per key and FILE; 0: no limit
    InputRegion region;                  ///< --skip and --length
    std::size_t contextBefore = 0;       ///< -B (or -C): bytes shown before each hit
    std::size_t contextAfter = 0;        ///< -A (or -C): bytes shown after each hit
    bool colour = false;                 ///< the context's hits marked for a terminal
    bool contextAsked = false;           ///< -A, -B or -C was given, 0 too (the hits alone)

    /// Whether hits come with their context (the hex dump, or JSON's before and after).
    [[nodiscard]] bool WithContext() const noexcept { return contextAsked; }
    mutable RunTotals totals;

    /// Whether the FILEs' output is the log, whose "File:" line must hold the name.
    [[nodiscard]] bool WritesLog() const noexcept { return !json && !countOnly && !WithContext(); }
};

/// Searches one FILE as the window checks and searches it (without its size limits), streamed in
/// chunks, never held whole: every key's block as the window would append it. Safe to run on
/// several threads at once, one FILE each (a sweep's helpers).
class FileSearch {
public:
    FileSearch(const Reporter& reporter, const SearchPlan& plan) : reporter_(reporter), plan_(plan) {}

    /// Searches `entry`, its output and messages to `output`; answers Matched, NoMatch, Error (said),
    /// WriteFailed (said) or ReaderGone.
    FileOutcome Search(const SweepList::Entry& entry, FileOutput& output) const;

    /// A file of this size or more takes a millisecond or more on one thread: in a sweep, the files
    /// of its batch after it are offered to the other helpers (see SharedJobs) when it is opened.
    static constexpr std::int64_t kOfferBytes = std::int64_t{8} << 20;

private:
    /// An opened FILE: its descriptor (standard input's for "-"), and its status where known.
    struct Input {
        std::optional<FileDescriptor> opened;
        int fd = 0;
        struct stat status {};
        bool haveStatus = false;
    };

    /// The name `entry` stands for, or none after saying why the log cannot show it.
    [[nodiscard]] std::optional<CheckedName> Accept(const SweepList::Entry& entry, FileOutput& output) const;
    /// Opens `entry`; false after saying why it cannot be searched.
    bool Open(const SweepList::Entry& entry, const CheckedName& name, FileOutput& output, Input& input) const;
    /// Why the open of `file` failed, in words.
    [[nodiscard]] std::string OpenFailure(const FileFailure& failure) const;
    /// The printer of the run's output form, for the FILE `file` (its name as given) into `log`.
    [[nodiscard]] std::unique_ptr<HitPrinter> Printer(StreamLog& log, const std::string& file,
                                                      const CheckedName& name) const;
    /// Streams the search of the opened `input` to `output`.
    FileOutcome Stream(const std::string& file, const CheckedName& name, const Input& input, FileOutput& output) const;
    /// Says why the search of `file` stopped with `failure`, after writing what was found before.
    FileOutcome Failed(const std::string& file, const FileFailure& failure, StreamLog& log, FileOutput& output) const;

    const Reporter& reporter_;
    const SearchPlan& plan_;
};

}  // namespace hexpeek::cli
