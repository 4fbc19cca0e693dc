// The run: the command line, the keys checked as the window checks them, then one FILE or a sweep.
#include "findrun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>

#include "exception.h"
#include "fdreader.h"
#include "fdwriter.h"
#include "helptext.h"
#include "pastedkey.h"
#include "searchkey.h"
#include "sweepscheduler.h"

namespace hexpeek::cli {
namespace {

/// `text` cut at each `separator`; a last piece without one counts, an empty text is no piece.
std::vector<std::string> SplitList(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find(separator, from);
        pieces.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return pieces;
}

/// What a sweep does with its entries: each FILE's search, the output gathered, the messages.
class SweepTarget final : public SweepScheduler::Target {
public:
    SweepTarget(const Reporter& reporter, const FileSearch& search) : reporter_(reporter), search_(search) {}

    FileOutcome Search(const SweepList::Entry& entry, FileOutput& output) override
    {
        return search_.Search(entry, output);
    }
    void SayPassedOver(const SweepList::Entry& entry) override
    {
        if (!reporter_.IsQuietAboutFiles()) {
            reporter_.Complain(reporter_.PassedOver(entry));
        }
    }
    FileOutcome WriteOut(std::string_view text) override
    {
        try {
            FdWriter(reporter_.Descriptors().out).Write(text);
            return FileOutcome::Matched;
        } catch (const FileFailure& failure) {
            return reporter_.WriteFailed(failure);
        }
    }
    void WriteErr(std::string_view text) override { FdWriter(reporter_.Descriptors().err).WriteOrDrop(text); }

private:
    const Reporter& reporter_;
    const FileSearch& search_;
};

}  // namespace

int ExitStatus(RunOutcome outcome) noexcept
{
    switch (outcome) {
    case RunOutcome::Matched:
        return 0;
    case RunOutcome::NoMatch:
        return 1;
    case RunOutcome::Error:
        break;
    case RunOutcome::ReaderGone:
        return 128 + SIGPIPE;
    }
    return 2;
}

RunOutcome FindRun::Run(const std::vector<std::string>& args)
{
    const Messages& say = reporter_.Say();
    try {
        const CommandLine line = ParseCommandLine(args);
        switch (line.action) {
        case CommandLine::Action::Help:
            return WriteOut(reporter_.Locale().FromUtf8(HelpText(say.Lang())));
        case CommandLine::Action::Version:
            return WriteOut(VersionText());
        case CommandLine::Action::Usage:
            reporter_.Complain(
                say.Say(line.problem, {reporter_.Shown(line.problemArg), reporter_.Shown(line.problemValue)}));
            FdWriter(reporter_.Descriptors().err)
                .WriteOrDrop(reporter_.Locale().FromUtf8(UsageLine(say.Lang())) + say.Say(Message::TryHelp) + "\n");
            return RunOutcome::Error;
        case CommandLine::Action::Search:
            return Search(line);
        }
    } catch (const std::bad_alloc&) {
        reporter_.Complain(say.Say(Message::OutOfMemory));
    } catch (const EOutOfMemory&) {
        reporter_.Complain(say.Say(Message::OutOfMemory));
    } catch (const Exception& error) {
        // None is expected: the run's own are said above.
        reporter_.Complain(reporter_.Locale().FromCp932(error.Message()));
    } catch (const std::exception& error) {
        reporter_.Complain(error.what());  // the library's own texts are ASCII
    }
    return RunOutcome::Error;
}

RunOutcome FindRun::WriteOut(const std::string& text)
{
    try {
        FdWriter(reporter_.Descriptors().out).Write(text);
        return RunOutcome::Matched;
    } catch (const FileFailure& failure) {
        return reporter_.WriteFailed(failure) == FileOutcome::ReaderGone ? RunOutcome::ReaderGone : RunOutcome::Error;
    }
}

bool FindRun::ReadKeys(const CommandLine& line, std::vector<GivenKey>& keys) const
{
    keys = line.keys;
    for (const std::string& keyFile : line.keyFiles) {
        // One key per line, as grep's -f; a CR before the LF is the line end's, not the key's.
        FileDescriptor opened;
        if (keyFile != "-") {
            opened = FileDescriptor(open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        }
        const int fd = keyFile == "-" ? STDIN_FILENO : opened.get();
        std::string text;
        try {
            if (fd < 0) {
                throw std::system_error(errno, std::generic_category());
            }
            if (reporter_.IsTheOutput(fd)) {
                reporter_.Complain(reporter_.Say().Say(Message::InputIsOutput, {reporter_.Shown(keyFile)}));
                return false;
            }
            text = ReadToEnd(fd);
        } catch (const std::system_error& failure) {
            reporter_.Complain(reporter_.Say().Say(
                Message::CannotReadList, {reporter_.Shown(keyFile), Messages::Reason(failure.code().value())}));
            return false;
        }
        for (std::string& key : SplitList(text, '\n')) {
            if (!key.empty() && key.back() == '\r') {
                key.pop_back();
            }
            keys.push_back({std::move(key), false});
        }
    }
    return true;
}

std::optional<std::string> FindRun::KeyText(const GivenKey& given, std::size_t number, bool wide) const
{
    const Messages& say = reporter_.Say();
    const std::string shownNumber = std::to_string(number);
    if (given.isText) {
        // The text's bytes as given; --wide: its characters as UTF-16LE, as programs for that
        // platform keep their strings.
        if (!wide) {
            return KeyOfBytes(given.text);
        }
        const std::optional<std::string> utf8 = reporter_.Locale().ToUtf8(given.text);
        if (!utf8) {
            reporter_.Complain(say.Say(Message::BadText, {shownNumber, reporter_.Shown(given.text)}));
            return std::nullopt;
        }
        return KeyOfBytes(Utf16le(*utf8));
    }
    const PastedKey read = ReadPastedKey(given.text);
    switch (read.problem) {
    case PastedKey::Problem::None:
        return read.key;
    case PastedKey::Problem::Character: {
        // A control character at fault is named by its code, as -c lists one: shown as "?" it
        // would read as a key's.
        const auto first = static_cast<unsigned char>(read.character.empty() ? 0 : read.character[0]);
        const std::string character = read.character.size() == 1 && (first < 0x20 || first == 0x7F)
                                          ? reporter_.Listed(read.character)
                                          : reporter_.Shown(read.character);
        reporter_.Complain(say.Say(Message::BadKeyCharacter,
                                   {shownNumber, reporter_.Shown(given.text), std::to_string(read.column), character}));
        break;
    }
    case PastedKey::Problem::OddDigits:
        reporter_.Complain(
            say.Say(Message::BadKeyDigits, {shownNumber, reporter_.Shown(given.text), std::to_string(read.column)}));
        break;
    }
    return std::nullopt;
}

bool FindRun::CompileKeys(const std::vector<GivenKey>& keys, bool wide, SearchPlan& plan) const
{
    bool keysValid = true;
    std::vector<std::string> accepted;  // in code page 932, each a key that compiles
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A pasted key is read into the window's own form first, so that the log shows a key the
        // window could have been given; a text becomes the hex of its bytes.
        const std::optional<std::string> keyText = KeyText(keys[i], i + 1, wide);
        if (!keyText) {
            keysValid = false;
            continue;
        }
        // The window's own check on what is left: hex digits and "?", nothing else gets here.
        const KeyStatus status = SearchKeyStatus(*keyText);
        if (status == KeyStatus::Invalid) {
            reporter_.Complain(
                reporter_.Say().Say(Message::BadKey, {std::to_string(i + 1), reporter_.Shown(keys[i].text)}));
            keysValid = false;
        } else if (status != KeyStatus::Empty) {  // the window's search button does nothing for an empty key
            accepted.push_back(*keyText);
            plan.shownKeys.push_back(*keyText);
        }
    }
    if (!keysValid) {
        return false;
    }
    // Built once: with thousands of keys the tables cost more than a small file's search. The scanners
    // are made from the keys' accepted texts (padded where a count was odd, as the key compiler
    // pads it), without acceptance tables.
    for (std::string& key : accepted) {
        key = AcceptedKeyText(key);
    }
    plan.keys.emplace(std::move(accepted));
    return true;
}

bool FindRun::OpenNameList(const CommandLine& line, FileDescriptor& listFile, SweepNames& names) const
{
    const Messages& say = reporter_.Say();
    if (line.filesFrom == "-" && std::find(line.files.begin(), line.files.end(), "-") != line.files.end()) {
        reporter_.Complain(say.Say(Message::StdinIsTheList));
        return false;
    }
    if (line.filesFrom != "-") {
        listFile = FileDescriptor(open(line.filesFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (listFile.get() < 0) {
            reporter_.Complain(
                say.Say(Message::CannotReadList, {reporter_.Shown(line.filesFrom), Messages::Reason(errno)}));
            return false;
        }
    }
    names = {line.filesFrom == "-" ? STDIN_FILENO : listFile.get(), line.nulSeparated ? '\0' : '\n', line.filesFrom};
    // A list that is also the output would be read back as more names, growing without end.
    if (reporter_.IsTheOutput(names.fd)) {
        reporter_.Complain(say.Say(Message::InputIsOutput, {reporter_.Shown(line.filesFrom)}));
        return false;
    }
    return true;
}

RunOutcome FindRun::Search(const CommandLine& line)
{
    const auto began = std::chrono::steady_clock::now();
    // JSON is a stream of objects per hit: counts and names are other outputs, and taking one of
    // them silently over the other would leave a pipeline reading what it did not ask for.
    if (line.json && (line.count || line.listFiles) && !line.quiet) {
        reporter_.Complain(reporter_.Say().Say(Message::JsonWithCounts));
        return RunOutcome::Error;
    }
    if (line.noMessages) {
        reporter_.QuietAboutFiles();
    }
    // Every key first: a mistyped key then costs nothing, not the read of a 2 GiB file, and a run
    // either does all its searches or writes nothing.
    std::vector<GivenKey> keys;
    SearchPlan plan;
    plan.quiet = line.quiet;
    plan.countOnly = line.count || line.listFiles || line.quiet;
    plan.listFiles = line.listFiles;
    plan.json = line.json && !plan.countOnly;
    plan.nulAfterName = line.nulAfterName;
    plan.region = {line.skip, line.length};
    // -A and -B say each side; -C says the sides they do not, as grep reads them. Any of them, 0
    // too, asks for the dump.
    plan.contextAsked = line.contextAfter >= 0 || line.contextBefore >= 0 || line.context >= 0;
    plan.contextBefore = static_cast<std::size_t>(
        std::max<std::int64_t>(line.contextBefore >= 0 ? line.contextBefore : line.context, 0));
    plan.contextAfter =
        static_cast<std::size_t>(std::max<std::int64_t>(line.contextAfter >= 0 ? line.contextAfter : line.context, 0));
    // Marks are for a person at a terminal that shows them, and for none who asked for none.
    const char* term = std::getenv("TERM");
    plan.colour = isatty(reporter_.Descriptors().out) != 0 && term != nullptr && std::string_view(term) != "dumb" &&
                  std::getenv("NO_COLOR") == nullptr;
    if (line.maxCount > 0) {
        plan.maxHits = line.maxCount;
    }
    if (!ReadKeys(line, keys) || !CompileKeys(keys, line.wide, plan)) {
        return RunOutcome::Error;
    }
    // As grep -m 0: no hit is wanted, so nothing is opened, read or written.
    if (line.maxCount == 0) {
        return RunOutcome::NoMatch;
    }
    // The FILEs in the walk's order: each operand, a folder's files in name order, then the list's,
    // read as the walk goes.
    FileDescriptor listFile;
    SweepNames names;
    if (!line.filesFrom.empty() && !OpenNameList(line, listFile, names)) {
        return RunOutcome::Error;
    }
    // One FILE named alone is today's search: its blocks are written even when empty, and -c writes
    // KEY:COUNT. Several, a folder or a list make a sweep, where a FILE without a hit writes nothing.
    struct stat info {};
    const bool oneFolder = line.files.size() == 1 && line.sweepForm && line.files.front() != "-" &&
                           stat(line.files.front().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    plan.several = oneFolder || !line.filesFrom.empty() || line.files.size() != 1;
    plan.countNames = line.fileNames == CommandLine::FileNames::Always ||
                      (line.fileNames == CommandLine::FileNames::ForSeveral && plan.several);
    const RunOutcome outcome = plan.several ? Sweep(line, plan, names) : SearchOne(line, plan);
    // An output gone or broken takes no summary: its failure was said once.
    if (!plan.json || outcome == RunOutcome::ReaderGone || outputFailed_) {
        return outcome;
    }
    // The stream's last object: what the whole run came to, its seconds written as JSON's numbers
    // are, whatever the locale's decimal sign.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    char seconds[32];
    const char* secondsEnd =
        std::to_chars(seconds, seconds + sizeof seconds, elapsed.count(), std::chars_format::fixed, 6).ptr;
    const RunTotals& totals = plan.totals;
    const RunOutcome written = WriteOut(
        "{\"type\":\"summary\",\"files_searched\":" + std::to_string(totals.files.load()) + ",\"files_with_hits\":" +
        std::to_string(totals.filesWithHits.load()) + ",\"hits\":" + std::to_string(totals.hits.load()) +
        ",\"bytes_searched\":" + std::to_string(totals.bytes.load()) +
        ",\"elapsed_seconds\":" + std::string(seconds, static_cast<std::size_t>(secondsEnd - seconds)) + "}\n");
    return written == RunOutcome::Matched ? outcome : written;
}

RunOutcome FindRun::SearchOne(const CommandLine& line, const SearchPlan& plan)
{
    FileOutput direct;
    SweepList::Entry single;
    single.path = line.files.front();
    // A FILE named alone is held to the name rules as a sweep's are.
    if (!NameRules{line.includes, line.excludes, line.excludeDirs}.TakesFile(single.path)) {
        return RunOutcome::NoMatch;
    }
    switch (FileSearch(reporter_, plan).Search(single, direct)) {
    case FileOutcome::Matched:
        return RunOutcome::Matched;
    case FileOutcome::NoMatch:
        return RunOutcome::NoMatch;
    case FileOutcome::ReaderGone:
        return RunOutcome::ReaderGone;
    case FileOutcome::WriteFailed:
        outputFailed_ = true;
        break;
    case FileOutcome::Error:
        break;
    }
    return RunOutcome::Error;
}

RunOutcome FindRun::Sweep(const CommandLine& line, const SearchPlan& plan, const SweepNames& names)
{
    SweepList list(line.files, line.sweepForm, line.followLinks, SweepList::kMostAhead, names,
                   {line.includes, line.excludes, line.excludeDirs});
    const FileSearch search(reporter_, plan);
    SweepTarget target(reporter_, search);
    SweepScheduler sweep(list, plan.countOnly, target, plan.quiet);
    sweep.Run();
    if (sweep.Ending() == FileOutcome::ReaderGone) {
        return RunOutcome::ReaderGone;
    }
    if (sweep.Ending() == FileOutcome::WriteFailed) {
        outputFailed_ = true;
        return RunOutcome::Error;  // the output is gone: nothing more can be said on it
    }
    // As grep -q: a hit answers the question, whatever else could not be read.
    if (plan.quiet && sweep.AnyHit()) {
        return RunOutcome::Matched;
    }
    return sweep.AnyError() ? RunOutcome::Error : sweep.AnyHit() ? RunOutcome::Matched : RunOutcome::NoMatch;
}

}  // namespace hexpeek::cli
