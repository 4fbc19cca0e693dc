// The run: checks the keys and the file as the window does, then streams the searches' log out as it grows.
#include "findrun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>

#include "commandline.h"
#include "datafile.h"
#include "exception.h"
#include "fdreader.h"
#include "fdwriter.h"
#include "filedescriptor.h"
#include "filename.h"
#include "findfile.h"
#include "helptext.h"
#include "jsonlog.h"
#include "machinethreads.h"
#include "orderedpipeline.h"
#include "parallelfor.h"
#include "progressline.h"
#include "searchkey.h"
#include "sharedjobs.h"
#include "streamlog.h"
#include "streamsearch.h"
#include "sweeplist.h"
#include "utf8.h"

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

/// Appends `byte` as "\\xHH".
void AppendEscaped(std::string& text, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
}

/// Why a file was refused without an errno: its name or its kind. `name`: the name in code page 932,
/// none when it has no such form and was opened as the system has it, `file`.
Message NotOpenedWhy(const std::optional<std::string>& name, const std::string& file)
{
    std::string systemName;
    if (HasWildcards(name ? *name : file)) {
        return Message::Wildcards;
    }
    return !name || SystemName(*name, systemName) ? Message::NotRegularFile : Message::NoCp932Form;
}

}  // namespace

int FindRun::Run(const std::vector<std::string>& args)
{
    if (struct stat written{}; fstat(streams_.out, &written) == 0 && S_ISREG(written.st_mode)) {
        output_ = written;
    }
    try {
        const CommandLine line = ParseCommandLine(args);
        switch (line.action) {
        case CommandLine::Action::Help:
            return WriteOut(locale_.FromUtf8(HelpText(messages_.Lang())));
        case CommandLine::Action::Version:
            return WriteOut(VersionText());
        case CommandLine::Action::Usage:
            Complain(messages_.Say(line.problem, {Shown(line.problemArg)}));
            FdWriter(streams_.err)
                .WriteOrDrop(locale_.FromUtf8(UsageLine(messages_.Lang())) + messages_.Say(Message::TryHelp) + "\n");
            return kError;
        case CommandLine::Action::Search:
            return Search(line);
        }
    } catch (const std::bad_alloc&) {
        Complain(messages_.Say(Message::OutOfMemory));
    } catch (const EOutOfMemory&) {
        Complain(messages_.Say(Message::OutOfMemory));
    } catch (const Exception& error) {
        Complain(locale_.FromCp932(error.Message()));  // none is expected: the run's own are said above
    } catch (const std::exception& error) {
        Complain(error.what());  // the library's own texts are ASCII
    }
    return kError;
}

int FindRun::WriteOut(const std::string& text)
{
    try {
        FdWriter(streams_.out).Write(text);
        return kMatched;
    } catch (const FileFailure& failure) {
        return WriteFailed(failure);
    }
}

int FindRun::WriteFailed(const FileFailure& failure)
{
    if (failure.SystemError() == EPIPE) {
        return kReaderGone;
    }
    Complain(messages_.Say(Message::WriteError, {Messages::Reason(failure.SystemError())}));
    return kError;
}

int FindRun::Search(const CommandLine& line)
{
    std::vector<std::string> keys = line.keys;
    for (const std::string& keyFile : line.keyFiles) {
        // One key per line, as grep's -f; a CR before the LF is the line end's, not the key's.
        FileDescriptor opened;
        if (keyFile != "-") {
            opened = FileDescriptor(open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        }
        const int fd = keyFile == "-" ? STDIN_FILENO : opened.get();
        std::string text;
        const int error = fd < 0 ? errno : IsTheOutput(fd) ? -1 : ReadToEnd(fd, text);
        if (error == -1) {
            Complain(messages_.Say(Message::InputIsOutput, {Shown(keyFile)}));
            return kError;
        }
        if (error != 0) {
            Complain(messages_.Say(Message::CannotReadList, {Shown(keyFile), Messages::Reason(error)}));
            return kError;
        }
        for (std::string& key : SplitList(text, '\n')) {
            if (!key.empty() && key.back() == '\r') {
                key.pop_back();
            }
            keys.push_back(std::move(key));
        }
    }
    // Every key first: a mistyped key then costs nothing, not the read of a 2 GiB file, and a run
    // either does all its searches or writes nothing.
    Sweep sweep;
    sweep.countOnly = line.count || line.listFiles;
    sweep.listFiles = line.listFiles;
    sweep.json = line.json && !sweep.countOnly;
    bool keysValid = true;
    std::vector<CompiledKey> compiled;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::optional<std::string> keyText = locale_.ToCp932(keys[i]);
        // A character with no code page 932 form could never be typed into the window's key box, and
        // cannot be a hex digit or "?" anyway: the key is as invalid as one with a stray letter.
        CompiledKey key = keyText ? CompileSearchKey(*keyText) : CompiledKey{KeyStatus::Invalid, {}, {}};
        if (key.status == KeyStatus::Invalid) {
            Complain(messages_.Say(Message::BadKey, {std::to_string(i + 1), Shown(keys[i])}));
            keysValid = false;
        } else if (key.status != KeyStatus::Empty) {  // the window's search button does nothing for an empty key
            compiled.push_back(std::move(key));
            sweep.shownKeys.push_back(Shown(keys[i]));
        }
    }
    if (!keysValid) {
        return kError;
    }
    // Built once: with thousands of keys the tables cost more than a small file's search.
    sweep.keys.emplace(compiled);
    compiled = {};  // the acceptance tables, 1 KiB a position, are the scanners' now in their own form

    // The FILEs in the walk's order: each operand, a folder's files in name order, then the list's,
    // read as the walk goes.
    bool anyError = false;
    std::vector<std::string> operands = line.files;
    FileDescriptor listFile;
    SweepNames names;
    if (!line.filesFrom.empty()) {
        if (line.filesFrom == "-" && std::find(operands.begin(), operands.end(), "-") != operands.end()) {
            Complain(messages_.Say(Message::StdinIsTheList));
            return kError;
        }
        if (line.filesFrom != "-") {
            listFile = FileDescriptor(open(line.filesFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            if (listFile.get() < 0) {
                Complain(messages_.Say(Message::CannotReadList, {Shown(line.filesFrom), Messages::Reason(errno)}));
                return kError;
            }
        }
        names = {line.filesFrom == "-" ? STDIN_FILENO : listFile.get(), line.nulSeparated ? '\0' : '\n',
                 line.filesFrom};
        // A list that is also the output would be read back as more names, growing without end.
        if (IsTheOutput(names.fd)) {
            Complain(messages_.Say(Message::InputIsOutput, {Shown(line.filesFrom)}));
            return kError;
        }
    }
    // One FILE named alone is today's search: its blocks are written even when empty, and -c writes
    // KEY:COUNT. Several, a folder or a list make a sweep, where a FILE without a hit writes nothing.
    struct stat info {};
    const bool oneFolder = operands.size() == 1 && line.sweepForm && operands.front() != "-" &&
                           stat(operands.front().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    sweep.several = oneFolder || !line.filesFrom.empty() || operands.size() != 1;

    bool anyHit = false;
    int ending = 0;  // kReaderGone or kWriteFailed once the output is gone
    const auto take = [&](int status) {
        if (status == kReaderGone || status == kWriteFailed) {
            ending = status;
            return false;
        }
        anyHit = anyHit || status == kMatched;
        anyError = anyError || status == kError;
        return true;
    };
    if (!sweep.several) {
        FileOutput direct;
        SweepList::Entry single;
        single.path = operands.front();
        (void)take(SearchFile(single, sweep, direct));
    } else {
        // Files are searched in parallel, and their outcomes written in the walk's order: a small
        // file is searched whole on a helper thread into memory; a larger one, or standard input,
        // is streamed in its turn on every thread, the helpers meanwhile searching the small files
        // after it. Under -c and -l, whose outcome per file is a line, every file is searched on a
        // helper: a sweep gains more from its files side by side than from the threads of one. Files
        // go to the helpers a few at a time (more would leave large neighbours, as two libraries of
        // 100 MiB, on one thread) and their outcomes out a buffer at a time: a hand-over between
        // threads, or a write, for each of thousands of small files costs more than their searches.
        struct Outcome {
            SweepList::Entry entry;
            std::string out;
            std::string err;
            int status = kNoMatch;
            bool streamed = false;
        };
        constexpr std::size_t kBatchFiles = 4;
        SweepList list(std::move(operands), line.sweepForm, line.followLinks, SweepList::kMostAhead, names);
        // A batch's files are searched by its helper in turn; from a large one on (see kOfferBytes),
        // the rest are offered to the helpers between their batches: two large neighbours (two
        // libraries of 100 MiB) would otherwise be searched one after the other while the rest of
        // the helpers idle.
        SharedJobs shared;
        const auto make = [&](std::size_t batch, std::vector<Outcome>& outcomes) {
            (void)shared.Help();
            outcomes.resize(kBatchFiles);
            for (std::size_t n = 0; n < kBatchFiles; ++n) {
                Outcome& outcome = outcomes[n];
                if (!list.Get(batch * kBatchFiles + n, outcome.entry)) {
                    outcomes.resize(n);
                    break;
                }
                outcome.out.clear();
                outcome.err.clear();
                outcome.streamed = false;
            }
            shared.Run(outcomes.size(), [&](std::size_t n) {
                Outcome& outcome = outcomes[n];
                const SweepList::Entry& entry = outcome.entry;
                if (entry.kind != SweepList::Entry::Kind::File) {
                    return;
                }
                // Under -c and -l every file is searched here; otherwise a larger one is streamed in
                // its turn: its size is looked at here where the walk did not, on the helpers.
                std::int64_t size = entry.size;
                struct stat status {};
                if (!sweep.countOnly && size < 0 && entry.path != "-" && stat(entry.path.c_str(), &status) == 0 &&
                    S_ISREG(status.st_mode)) {
                    size = status.st_size;
                }
                outcome.streamed = entry.path == "-" || (!sweep.countOnly && size >= 0 &&
                                                         static_cast<std::uint64_t>(size) > kSmallFileBytes);
                if (!outcome.streamed) {
                    FileOutput buffered{&outcome.out, &outcome.err};
                    outcome.status = SearchFile(entry, sweep, buffered);
                }
            });
            if (outcomes.empty()) {
                // The walk is over: what is left is the batches still being searched.
                (void)shared.Help();
                return false;
            }
            return true;
        };
        std::string gathered;  // outcomes not yet written
        const auto flush = [&] {
            try {
                FdWriter(streams_.out).Write(gathered);
                gathered.clear();
            } catch (const FileFailure& failure) {
                return take(WriteFailed(failure) == kReaderGone ? kReaderGone : kWriteFailed);
            }
            return true;
        };
        const auto consume = [&](std::size_t, std::vector<Outcome>& outcomes) {
            for (Outcome& outcome : outcomes) {
                const SweepList::Entry& entry = outcome.entry;
                if (entry.kind != SweepList::Entry::Kind::File) {
                    // What the walk could not look at is said in its place, after the output before it.
                    if (!flush()) {
                        return false;
                    }
                    Complain(WalkMessage(entry));
                    anyError = true;
                    continue;
                }
                if (outcome.streamed) {
                    FileOutput direct;
                    if (!flush() || !take(SearchFile(entry, sweep, direct))) {
                        return false;
                    }
                    continue;
                }
                gathered += outcome.out;
                // A message comes after the output before it, as it would from a search of its own:
                // the two may share a terminal.
                if (!outcome.err.empty()) {
                    if (!flush()) {
                        return false;
                    }
                    FdWriter(streams_.err).WriteOrDrop(outcome.err);
                }
                if (!take(outcome.status) || (gathered.size() >= kGatherBytes && !flush())) {
                    return false;
                }
            }
            return true;
        };
        // Outcomes wait for their turn behind a file that takes long (a 100 MiB library searched on
        // one thread): a count or a name each, thousands may wait; a log may be long, a few do.
        const unsigned helpers = MachineThreads();
        const std::size_t inFlight = sweep.countOnly ? 64 * std::size_t{helpers} : 2 * std::size_t{helpers};
        // The walk lists on this thread while a helper runs the searches and writes their outcomes;
        // where no helper can be had, this thread lists it all and then searches.
        ParallelFor(2, 2, [&](std::size_t part, std::stop_token) {
            if (part == 0) {
                list.List();
                return;
            }
            struct Done {
                SweepList& list;
                ~Done() { list.Stop(); }  // an output gone, or a failure: the walk need go no further
            } done{list};
            list.Taking();  // the walk need not run far ahead of the searches
            if (OrderedPipeline<std::vector<Outcome>>(SIZE_MAX, helpers, inFlight, make, consume)) {
                (void)flush();
            }
        });
    }
    if (ending == kReaderGone) {
        return kReaderGone;
    }
    if (ending == kWriteFailed) {
        return kError;  // the output is gone: nothing more can be said on it
    }
    return anyError ? kError : anyHit ? kMatched : kNoMatch;
}

std::string FindRun::WalkMessage(const SweepList::Entry& entry) const
{
    switch (entry.kind) {
    case SweepList::Entry::Kind::Loop:
        return messages_.Say(Message::FolderLoop, {Shown(entry.path)});
    case SweepList::Entry::Kind::ListUnreadable:
        return messages_.Say(Message::CannotReadList, {Shown(entry.path), Messages::Reason(entry.error)});
    case SweepList::Entry::Kind::StdinIsTheList:
        return messages_.Say(Message::StdinIsTheList);
    case SweepList::Entry::Kind::LinkRefused:
        return messages_.Say(Message::CannotRead, {Shown(entry.path), messages_.Say(Message::PlantedLink)});
    case SweepList::Entry::Kind::File:
    case SweepList::Entry::Kind::Unreadable:
        break;
    }
    return messages_.Say(Message::CannotRead, {Shown(entry.path), Messages::Reason(entry.error)});
}

void FindRun::Tell(FileOutput& output, const std::string& text)
{
    if (output.err != nullptr) {
        *output.err += "hexpeek-find: " + text + "\n";
    } else {
        Complain(text);
    }
}

int FindRun::SearchFile(const SweepList::Entry& entry, const Sweep& sweep, FileOutput& output)
{
    const std::string& file = entry.path;
    const bool walked = entry.walked;
    // Standard input is "-"; a file of that name is "./-".
    const bool standardInput = file == "-";
    // The name is never replaced by a look-alike: one with a control character, or without a code
    // page 932 form, cannot stand in the log's "File:" line, so the log form refuses either with the
    // window's message, showing the name as given with its control characters made harmless. The
    // forms that never write the log (--json, -c, -l) search such a file all the same: JSON escapes
    // its name, and -c and -l list it escaped, so `find -print0` reaches every file through them.
    const std::optional<std::string> name = standardInput ? std::optional<std::string>("-") : locale_.ToCp932(file);
    const bool writesLog = !sweep.json && !sweep.countOnly;
    const bool controlCharacters = HasControlCharacters(name ? *name : file);
    if (controlCharacters && writesLog) {
        Tell(output, messages_.Say(Message::NoSuchFile, {Shown(file), messages_.Say(Message::ControlCharacter)}));
        return kError;
    }
    if (!name && writesLog) {
        Tell(output, sweep.several
                         ? messages_.Say(Message::NoCp932Name, {Shown(file)})
                         : messages_.Say(Message::NoSuchFile, {Shown(file), messages_.Say(Message::NoCp932Form)}));
        return kError;
    }
    int fd = STDIN_FILENO;
    std::optional<FileDescriptor> opened;
    struct stat input {};  // an opened file's status, as its open took it
    if (!standardInput) {
        // The window's check, without its size limits: a streamed search holds no file whole. A file
        // a walk found exists: the check, a listing of its folder, would cost a sweep of a folder of
        // n files n listings of it.
        if (!walked && name && !controlCharacters) {
            try {
                (void)CheckDataFile(*name);
            } catch (const FileFailure& failure) {
                Tell(output,
                     messages_.Say(Message::NoSuchFile, {Shown(file), Messages::Reason(failure.SystemError())}));
                return kError;
            }
        }
        try {
            // A file walked without -L is opened by its resolved path following no link: one put in
            // its way since the listing is never followed. A FIFO or a device named on the command
            // line is read as a stream, as grep reads it; a walk passes over them.
            const bool noLinks = entry.noLinks;
            const OpenRules rules{.noLinks = noLinks, .streamsToo = !walked, .controlCharacters = !writesLog};
            opened.emplace(name && !noLinks && !controlCharacters
                               ? OpenDataFile(*name, &input, !walked)
                               : OpenSystemDataFile(entry.linkFree.empty() ? file : entry.linkFree, name ? *name : file,
                                                    rules, &input));
        } catch (const FileFailure& failure) {
            Tell(output,
                 messages_.Say(Message::CannotOpen,
                               {Shown(file), failure.Reason() == FileFailure::Why::PlantedLink
                                                 ? messages_.Say(Message::PlantedLink)
                                             : failure.SystemError() != 0 ? Messages::Reason(failure.SystemError())
                                                                          : messages_.Say(NotOpenedWhy(name, file))}));
            return kError;
        }
        fd = opened->get();
    }

    // Writing the log into the file being read would read it back as more input, without end for
    // an appending output, and would overwrite what is still to be read: refused as grep refuses
    // it, before a byte is written.
    const bool haveStatus = opened || (output_ && fstat(fd, &input) == 0);
    if (opened && input.st_size >= kOfferBytes) {
        SharedJobs::OfferRest();  // in a sweep, the files after this one need not wait for it
    }
    if (haveStatus && IsTheOutput(input)) {
        Tell(output, messages_.Say(Message::InputIsOutput, {Shown(file)}));
        return kError;
    }

    // The log goes out as it grows, in chunk order, byte for byte what a saved log of the same
    // searches holds. When the output shares the terminal with the progress line, the line is cleared
    // before each write so the two never mix.
    FdWriter err(streams_.err);
    // A progress line only for a search of its own: a sweep's files pass too quickly to show one.
    ProgressLine progress(streams_.errIsTerminal && !sweep.several,
                          [&err](std::string_view bytes) { err.WriteOrDrop(bytes); });
    FdWriter out(streams_.out);
    const bool outputOnTerminal = streams_.errIsTerminal && isatty(streams_.out) != 0;
    std::optional<StreamLog> logged;
    if (output.out != nullptr) {
        logged.emplace(*output.out);
    } else {
        logged.emplace(out, [&] {
            if (outputOnTerminal) {
                progress.Clear();
            }
        });
    }
    StreamLog& log = *logged;
    const auto put = [&](const std::string& bytes) {
        if (output.out != nullptr) {
            *output.out += bytes;
        } else {
            out.Write(bytes);
        }
    };
    if (sweep.several) {
        log.HoldUntilHits();  // a FILE without a hit writes nothing in a sweep
    }
    StreamSearch::Options options;
    options.countOnly = sweep.countOnly;
    // A file searched on a helper, beside the others, is read, not mapped: a mapping's faults and
    // its unmapping hold up every thread of the process.
    options.threads = output.out != nullptr ? 1 : 0;
    options.mapFile = output.out == nullptr;
    options.progress = [&](double done) {
        progress.Show("hexpeek-find: " +
                      messages_.Say(Message::Progress, {std::to_string(ProgressLine::Percent(
                                                           static_cast<std::int64_t>(done * 1e6), 1000000))}));
    };
    StreamSearch::Result result;
    std::int64_t hits = 0;
    try {
        try {
            std::optional<JsonLog> json;
            if (sweep.json) {
                json.emplace(log, file, !sweep.several);
            }
            result = StreamSearch(*sweep.keys, name ? *name : std::string(), options)
                         .Run(fd, json ? static_cast<HitTextLog&>(*json) : log, haveStatus ? &input : nullptr);
            if (json) {
                json->Finish();
            }
            progress.Clear();
            if (log.Held()) {
                log.DropHeld();
            }
            log.Finish();
            for (const std::int64_t count : result.counts) {
                hits += count;
            }
            if (sweep.listFiles) {
                if (hits > 0) {
                    // As grep -l: the name as given, for xargs and the like; one that a line could
                    // not hold as it is (a control character), or that could be taken for such an
                    // escaped one (a backslash), escaped, so that every line names one file.
                    const bool plain = !HasControlCharacters(file) && file.find('\\') == std::string::npos;
                    put((plain ? file : Listed(file)) + "\n");
                }
            } else if (sweep.countOnly) {
                // grep's -c: a line per key, the key as given, then its number of hits; in a sweep
                // the FILE first.
                std::string counts;
                for (std::size_t k = 0; k < sweep.keys->Size(); ++k) {
                    counts += (sweep.several ? Listed(file) + ":" : std::string()) + sweep.shownKeys[k] + ":" +
                              std::to_string(result.counts[k]) + "\n";
                }
                put(counts);
            }
        } catch (...) {
            progress.Clear();
            throw;
        }
    } catch (const FileFailure& failure) {
        if (failure.GetStep() == FileFailure::Step::Write) {
            return WriteFailed(failure) == kReaderGone ? kReaderGone : kWriteFailed;
        }
        try {
            if (log.Held()) {
                log.DropHeld();
            }
            log.Finish();  // what was found before stays written
        } catch (const FileFailure& writing) {
            return WriteFailed(writing) == kReaderGone ? kReaderGone : kWriteFailed;
        }
        if (failure.GetStep() == FileFailure::Step::Create) {
            // Only a stream keeps hits in a scratch file: the failure names its folder.
            Tell(output, messages_.Say(Message::NoScratchFile,
                                       {Shown(file), Shown(failure.Name()), Messages::Reason(failure.SystemError())}));
            return kError;
        }
        Tell(output, messages_.Say(Message::CannotRead, {Shown(file), failure.GetStep() == FileFailure::Step::Changed
                                                                          ? messages_.Say(Message::ChangedWhileRead)
                                                                          : Messages::Reason(failure.SystemError())}));
        return kError;
    }
    return hits > 0 ? kMatched : kNoMatch;
}

bool FindRun::IsTheOutput(const struct stat& input) const noexcept
{
    return output_ && input.st_dev == output_->st_dev && input.st_ino == output_->st_ino;
}

bool FindRun::IsTheOutput(int fd) const noexcept
{
    struct stat input {};
    return output_ && fstat(fd, &input) == 0 && IsTheOutput(input);
}

void FindRun::Complain(const std::string& text) { FdWriter(streams_.err).WriteOrDrop("hexpeek-find: " + text + "\n"); }

std::string FindRun::Shown(const std::string& arg) const { return Escaped(arg, false); }

std::string FindRun::Listed(const std::string& file) const { return Escaped(file, true); }

std::string FindRun::Escaped(const std::string& arg, bool oneToOne) const
{
    // Where the output is not UTF-8, a text the locale's encoding takes as it is goes out whole;
    // otherwise every byte beyond ASCII is escaped.
    const bool validInLocale = !locale_.WritesUtf8() && locale_.ToCp932(arg).has_value();
    std::string shown;
    shown.reserve(arg.size());
    for (std::size_t i = 0; i < arg.size();) {
        const auto byte = static_cast<unsigned char>(arg[i]);
        if (oneToOne && byte == '\\') {
            shown += "\\\\";  // so that no name's own text reads as an escape
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            if (oneToOne) {
                AppendEscaped(shown, byte);
            } else {
                shown += '?';
            }
            ++i;
            continue;
        }
        const std::size_t length = byte < 0x80 || validInLocale ? 1
                                   : locale_.WritesUtf8()       ? utf8::CharLength(arg, i)
                                                                : 0;
        if (length == 0) {
            AppendEscaped(shown, byte);
            ++i;
            continue;
        }
        shown.append(arg, i, length);
        i += length;
    }
    return shown;
}

}  // namespace hexpeek::cli
