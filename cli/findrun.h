// One run of hexpeek-find: the arguments in, the search log out, and the exit status.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commandline.h"
#include "filefailure.h"
#include "keysetscanner.h"
#include "localetext.h"
#include "messages.h"
#include "sweeplist.h"

namespace hexpeek::cli {

/// Runs the command line's searches as successive searches in the window would: for each FILE one
/// log, the file checked as the window checks it (without its size limits) and then streamed in
/// chunks, never held whole, every key's block as the window would append it with clearFirst false
/// and its own last hit. A sweep (several FILEs, folders, a list) writes the FILEs' outcomes in the
/// walk's order, each as its own run would, a FILE without a hit writing nothing.
class FindRun {
public:
    /// The exit statuses, in the manner of line-matching tools.
    static constexpr int kMatched = 0;
    static constexpr int kNoMatch = 1;
    static constexpr int kError = 2;
    /// Not an exit status: the reader of the output went away (a closed pipe, as under `| head`).
    /// The caller ends the process as SIGPIPE would, quietly, the way line tools end there.
    static constexpr int kReaderGone = -1;

    /// The descriptors written to: the log (or the help) to `out`, messages and progress to `err`.
    struct Streams {
        int out = 1;
        int err = 2;
        bool errIsTerminal = false;  ///< progress is shown only then
    };

    /// Messages are written in `language` and the locale's encoding.
    FindRun(const LocaleText& locale, Language language, Streams streams)
        : locale_(locale), messages_(locale, language), streams_(streams)
    {}

    /// Does what `args` (without the program name) ask and answers the exit status, or kReaderGone.
    /// Never throws: every other failure becomes a message on `err` and kError.
    int Run(const std::vector<std::string>& args);

private:
    /// What every FILE of a run is searched for, and how its outcome is written.
    struct Sweep {
        std::optional<KeySetScanner> keys;   ///< the keys to search, none of them empty
        std::vector<std::string> shownKeys;  ///< each as given, for -c
        bool several = false;                ///< a sweep: a FILE without a hit writes nothing
        bool countOnly = false;              ///< -c or -l: no log
        bool listFiles = false;              ///< -l
        bool json = false;                   ///< --json, and neither -c nor -l
    };
    /// Not an exit status: the output could not be written, and that was said.
    static constexpr int kWriteFailed = -2;

    /// Where one FILE's outcome goes: its log, list or counts to `out`, its messages to `err`;
    /// null for either: standard output (streamed) or standard error, at once.
    struct FileOutput {
        std::string* out = nullptr;
        std::string* err = nullptr;
    };
    /// Files up to this size are searched on a sweep's helper threads, one thread each and no thread
    /// of their own, their outcomes into memory; under -c and -l, files of any size.
    static constexpr std::uint64_t kSmallFileBytes = std::uint64_t{2} << 20;
    /// A sweep's small files' outcomes are written when this much has gathered (and before anything
    /// else is written).
    static constexpr std::size_t kGatherBytes = std::size_t{64} << 10;
    /// A sweep's file of this size or more takes a millisecond or more on one thread: the files of
    /// its batch after it are offered to the other helpers (see SharedJobs) when it is opened.
    static constexpr std::int64_t kOfferBytes = std::int64_t{8} << 20;

    int Search(const CommandLine& line);
    /// Says `text` as Complain does, or keeps it in `output.err`.
    void Tell(FileOutput& output, const std::string& text);
    /// What a sweep says in the place of an entry that is not a FILE to search.
    [[nodiscard]] std::string WalkMessage(const SweepList::Entry& entry) const;
    /// Searches one FILE (`walked`: found by a folder's walk; `plainPath`: one nobody untrusted can
    /// redirect, see Walk); answers kMatched, kNoMatch, kError
    /// (said), kWriteFailed or kReaderGone.
    int SearchFile(const SweepList::Entry& entry, const Sweep& sweep, FileOutput& output);
    /// Writes `text` to `out`; answers kMatched, kReaderGone, or kError after saying why.
    int WriteOut(const std::string& text);
    /// The status for a failed write of the output: kReaderGone for a closed pipe, otherwise kError
    /// after saying why.
    int WriteFailed(const FileFailure& failure);
    /// Writes "hexpeek-find: " + `text` + LF to `err`; `text` is already in the locale's encoding.
    void Complain(const std::string& text);
    /// Whether a file of this status, or the open file `fd`, is the output (a regular file): reading
    /// it would read back what the run writes, without end for an appending output.
    [[nodiscard]] bool IsTheOutput(const struct stat& input) const noexcept;
    [[nodiscard]] bool IsTheOutput(int fd) const noexcept;
    /// `arg` as given, for a message: control bytes become "?" so that they cannot act on the
    /// terminal, and a byte that is no part of a valid character of the output's encoding becomes
    /// "\xHH" (so a name's 0xFF reads as "\xFF", never as a raw byte a terminal may choke on).
    [[nodiscard]] std::string Shown(const std::string& arg) const;
    /// The name `file` as -c and -l list it, one-to-one so that every line stands for one file: a
    /// backslash becomes "\\", a control byte "\xHH", and the rest is as Shown shows it (a byte
    /// that is no character of the output's encoding "\xHH").
    [[nodiscard]] std::string Listed(const std::string& file) const;
    /// Shown (`oneToOne` false) or Listed (true).
    [[nodiscard]] std::string Escaped(const std::string& arg, bool oneToOne) const;

    const LocaleText& locale_;
    Messages messages_;
    Streams streams_;
    /// The output's status when it is a regular file (one that an input must not be), looked at once
    /// per run rather than once per FILE of a sweep.
    std::optional<struct stat> output_;
};

}  // namespace hexpeek::cli
