// One run of hexpeek-find: the arguments in, the keys read and checked, each FILE searched, the outcome out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commandline.h"
#include "filedescriptor.h"
#include "fileoutcome.h"
#include "filesearch.h"
#include "localetext.h"
#include "messages.h"
#include "reporter.h"
#include "sweeplist.h"

namespace hexpeek::cli {

/// How a run ended, in the manner of line-matching tools.
enum class RunOutcome {
    Matched,     ///< some key hit some FILE, and nothing failed: status 0
    NoMatch,     ///< nothing hit, nothing failed: status 1
    Error,       ///< something could not be done, and that was said: status 2
    ReaderGone,  ///< the reader of the output went away (a closed pipe, as under `| head`): the
                 ///< process ends as SIGPIPE would end it, quietly, the way line tools end there
};

/// The exit status of `outcome`: 0, 1 or 2; for ReaderGone, 128 + SIGPIPE, which a process that
/// raises the signal itself gives a shell.
[[nodiscard]] int ExitStatus(RunOutcome outcome) noexcept;

/// Runs the command line's searches as successive searches in the window would: for each FILE one
/// log, the file checked as the window checks it (without its size limits) and then streamed in
/// chunks, never held whole, every key's block as the window would append it with clearFirst false
/// and its own last hit. A sweep (several FILEs, folders, a list) writes the FILEs' outcomes in the
/// walk's order, each as its own run would, a FILE without a hit writing nothing.
class FindRun {
public:
    /// Messages are written in `language` and the locale's encoding.
    FindRun(const LocaleText& locale, Language language, Streams streams) : reporter_(locale, language, streams) {}

    /// Does what `args` (without the program name) ask. Never throws: every other failure becomes a
    /// message on `err` and Error.
    RunOutcome Run(const std::vector<std::string>& args);

private:
    RunOutcome Search(const CommandLine& line);
    /// The search of a FILE named alone.
    RunOutcome SearchOne(const CommandLine& line, const SearchPlan& plan);
    /// The keys of the operands, -e, -t and -f, in order; false after saying why a key file cannot be read.
    bool ReadKeys(const CommandLine& line, std::vector<GivenKey>& keys) const;
    /// Key number `number` as the window would have it typed; none after saying why it is wrong.
    /// `wide`: a text key is taken as UTF-16LE.
    [[nodiscard]] std::optional<std::string> KeyText(const GivenKey& given, std::size_t number, bool wide) const;
    /// Compiles every key into `plan`; false after saying which keys are wrong.
    bool CompileKeys(const std::vector<GivenKey>& keys, bool wide, SearchPlan& plan) const;
    /// Opens the list of --files-from into `listFile` and `names`; false after saying why not.
    bool OpenNameList(const CommandLine& line, FileDescriptor& listFile, SweepNames& names) const;
    /// The sweep of `line`'s FILEs, folders and list.
    RunOutcome Sweep(const CommandLine& line, const SearchPlan& plan, const SweepNames& names);
    /// Writes `text` to `out`; answers Matched, ReaderGone, or Error after saying why.
    RunOutcome WriteOut(const std::string& text);

    Reporter reporter_;
    bool outputFailed_ = false;  ///< a write of the output failed, and that was said
};

}  // namespace hexpeek::cli
