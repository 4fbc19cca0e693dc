// The run: checks the keys and the file as the window does, then streams the searches' log out as it grows.
#include "findrun.h"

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
#include "fdwriter.h"
#include "filedescriptor.h"
#include "filename.h"
#include "findfile.h"
#include "helptext.h"
#include "progressline.h"
#include "searchkey.h"
#include "streamlog.h"
#include "streamsearch.h"

namespace hexpeek::cli {
namespace {

/// The length of the well-formed UTF-8 character at `text[at]` (a byte of 0x80 or more), or 0 when
/// the bytes there are none: a stray continuation byte, an overlong form, a surrogate, a value
/// beyond U+10FFFF, or a sequence cut short.
std::size_t Utf8Length(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte, narrowed for a few leads
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

/// Why a file that the check found was refused without an errno: its name or its kind.
Message NotOpenedWhy(const std::string& name)
{
    std::string systemName;
    if (HasWildcards(name)) {
        return Message::Wildcards;
    }
    return SystemName(name, systemName) ? Message::NotRegularFile : Message::NoCp932Form;
}

}  // namespace

int FindRun::Run(const std::vector<std::string>& args)
{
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
            return Search(line.file, line.keys, line.count);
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

int FindRun::Search(const std::string& file, const std::vector<std::string>& keys, bool countOnly)
{
    // Every key first: a mistyped key then costs nothing, not the read of a 2 GiB file, and a run
    // either does all its searches or writes nothing.
    std::vector<CompiledKey> compiled;
    compiled.reserve(keys.size());
    bool keysValid = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::optional<std::string> keyText = locale_.ToCp932(keys[i]);
        // A character with no code page 932 form could never be typed into the window's key box, and
        // cannot be a hex digit or "?" anyway: the key is as invalid as one with a stray letter.
        compiled.push_back(keyText ? CompileSearchKey(*keyText) : CompiledKey{KeyStatus::Invalid, {}, {}});
        if (compiled.back().status == KeyStatus::Invalid) {
            Complain(messages_.Say(Message::BadKey, {std::to_string(i + 1), Shown(keys[i])}));
            keysValid = false;
        }
    }
    if (!keysValid) {
        return kError;
    }

    // Standard input is "-"; a file of that name is "./-".
    const bool standardInput = file == "-";
    // The name is never replaced by a look-alike: a name without a code page 932 form, or with a
    // control character, names no file the window could load, so it is refused with the window's
    // message, showing the name as given with its control characters made harmless.
    const std::optional<std::string> name = standardInput ? std::optional<std::string>("-") : locale_.ToCp932(file);
    if (!name || HasControlCharacters(*name)) {
        Complain(messages_.Say(Message::NoSuchFile,
                               {Shown(file), messages_.Say(name ? Message::ControlCharacter : Message::NoCp932Form)}));
        return kError;
    }
    int fd = STDIN_FILENO;
    std::optional<FileDescriptor> opened;
    if (!standardInput) {
        // The window's check, without its size limits: a streamed search holds no file whole.
        try {
            (void)CheckDataFile(*name, SizeLimits::None);
        } catch (const FileFailure& failure) {
            Complain(messages_.Say(Message::NoSuchFile, {Shown(file), Messages::Reason(failure.SystemError())}));
            return kError;
        }
        try {
            opened.emplace(OpenDataFile(*name));
        } catch (const FileFailure& failure) {
            Complain(messages_.Say(Message::CannotOpen,
                                   {Shown(file), failure.SystemError() != 0 ? Messages::Reason(failure.SystemError())
                                                                            : messages_.Say(NotOpenedWhy(*name))}));
            return kError;
        }
        fd = opened->get();
    }

    // Writing the log into the file being read would read it back as more input, without end for
    // an appending output, and would overwrite what is still to be read: refused as grep refuses
    // it, before a byte is written.
    struct stat input {};
    struct stat output {};
    if (fstat(fd, &input) == 0 && fstat(streams_.out, &output) == 0 && S_ISREG(output.st_mode) &&
        input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        Complain(messages_.Say(Message::InputIsOutput, {Shown(file)}));
        return kError;
    }

    std::vector<CompiledKey> searched;
    for (const CompiledKey& key : compiled) {
        if (key.status != KeyStatus::Empty) {  // the window's search button does nothing for an empty key
            searched.push_back(key);
        }
    }

    // The log goes out as it grows, in chunk order, byte for byte what a saved log of the same
    // searches holds. When the output shares the terminal with the progress line, the line is cleared
    // before each write so the two never mix.
    FdWriter err(streams_.err);
    ProgressLine progress(streams_.errIsTerminal, [&err](std::string_view bytes) { err.WriteOrDrop(bytes); });
    FdWriter out(streams_.out);
    const bool outputOnTerminal = streams_.errIsTerminal && isatty(streams_.out) != 0;
    StreamLog log(out, [&] {
        if (outputOnTerminal) {
            progress.Clear();
        }
    });
    StreamSearch::Options options;
    options.countOnly = countOnly;
    options.progress = [&](double done) {
        progress.Show("hexpeek-find: " +
                      messages_.Say(Message::Progress, {std::to_string(ProgressLine::Percent(
                                                           static_cast<std::int64_t>(done * 1e6), 1000000))}));
    };
    StreamSearch::Result result;
    try {
        try {
            result = StreamSearch(searched, *name, options).Run(fd, log);
            progress.Clear();
            log.Finish();
            if (countOnly) {
                // grep's -c: a line per key, the key as given, then its number of hits.
                std::string counts;
                std::size_t k = 0;
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    if (compiled[i].status == KeyStatus::Empty) {
                        continue;
                    }
                    counts += Shown(keys[i]) + ":" + std::to_string(result.counts[k++]) + "\n";
                }
                out.Write(counts);
            }
        } catch (...) {
            progress.Clear();
            throw;
        }
    } catch (const FileFailure& failure) {
        if (failure.GetStep() == FileFailure::Step::Write) {
            return WriteFailed(failure);
        }
        try {
            log.Finish();  // what was found before stays written
        } catch (const FileFailure& writing) {
            return WriteFailed(writing);
        }
        Complain(messages_.Say(Message::CannotRead, {Shown(file), failure.GetStep() == FileFailure::Step::Changed
                                                                      ? messages_.Say(Message::ChangedWhileRead)
                                                                      : Messages::Reason(failure.SystemError())}));
        return kError;
    }
    std::int64_t hits = 0;
    for (const std::int64_t count : result.counts) {
        hits += count;
    }
    return hits > 0 ? kMatched : kNoMatch;
}

void FindRun::Complain(const std::string& text) { FdWriter(streams_.err).WriteOrDrop("hexpeek-find: " + text + "\n"); }

std::string FindRun::Shown(const std::string& arg) const
{
    // Where the output is not UTF-8, a text the locale's encoding takes as it is goes out whole;
    // otherwise every byte beyond ASCII is escaped.
    const bool validInLocale = !locale_.WritesUtf8() && locale_.ToCp932(arg).has_value();
    std::string shown;
    shown.reserve(arg.size());
    for (std::size_t i = 0; i < arg.size();) {
        const auto byte = static_cast<unsigned char>(arg[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
            ++i;
            continue;
        }
        const std::size_t length = byte < 0x80 || validInLocale ? 1 : locale_.WritesUtf8() ? Utf8Length(arg, i) : 0;
        if (length == 0) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
            ++i;
            continue;
        }
        shown.append(arg, i, length);
        i += length;
    }
    return shown;
}

}  // namespace hexpeek::cli
