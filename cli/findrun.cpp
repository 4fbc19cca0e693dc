// The run: checks the keys, loads the file as the window does, and streams the searches' log out as it grows.
#include "findrun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "commandline.h"
#include "cp932.h"
#include "datafile.h"
#include "exception.h"
#include "fdwriter.h"
#include "filename.h"
#include "helptext.h"
#include "logsink.h"
#include "progressline.h"
#include "search.h"
#include "searchkey.h"
#include "streamlog.h"

namespace hexpeek::cli {

int FindRun::Run(const std::vector<std::string>& args)
{
    try {
        const CommandLine line = ParseCommandLine(args);
        switch (line.action) {
        case CommandLine::Action::Help: {
            FdWriter out(streams_.out);
            if (!out.Write(locale_.FromUtf8(HelpText()))) {
                if (out.Error() == EPIPE) {
                    return kReaderGone;
                }
                Complain(locale_.FromCp932(cp932::Text("ストリームへの書き込みエラー")) + " (" +
                         std::strerror(out.Error()) + ")");
                return kError;
            }
            return kMatched;
        }
        case CommandLine::Action::Usage:
            Complain(line.problem);
            FdWriter(streams_.err).Write(UsageLine() + "Try 'hexpeek-find --help' for more.\n");
            return kError;
        case CommandLine::Action::Search:
            return Search(line.file, line.keys);
        }
    } catch (const Exception& error) {
        Complain(locale_.FromCp932(error.Message()));
    } catch (const std::bad_alloc&) {
        Complain(locale_.FromCp932(EOutOfMemory().Message()));
    } catch (const std::exception& error) {
        Complain(error.what());  // the library's own texts are ASCII
    }
    return kError;
}

int FindRun::Search(const std::string& file, const std::vector<std::string>& keys)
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
            Complain(locale_.FromCp932(cp932::Text("検索データに誤りがあります。")) + " (KEY " + std::to_string(i + 1) +
                     ": " + Shown(keys[i]) + ")");
            keysValid = false;
        }
    }
    if (!keysValid) {
        return kError;
    }

    // The name is never replaced by a look-alike: a name without a code page 932 form, or with a
    // control character, names no file the window could load, so it is refused with the window's
    // message, showing the name as given with its control characters made harmless.
    const std::optional<std::string> name = locale_.ToCp932(file);
    if (!name || HasControlCharacters(*name)) {
        Complain(locale_.FromCp932(cp932::Text("ファイル ")) + Shown(file) +
                 locale_.FromCp932(cp932::Text("がよめません(T_T)")));
        return kError;
    }
    ByteCount size = 0;
    std::string refusal;
    if (CheckDataFile(*name, size, [&](const std::string& message) { refusal = message; }) < 0) {
        Complain(locale_.FromCp932(refusal));
        return kError;
    }

    FdWriter err(streams_.err);
    ProgressLine progress(streams_.errIsTerminal, [&err](std::string_view bytes) { err.Write(bytes); });
    std::optional<DataFile> loaded;
    try {
        loaded = ReadDataFile(*name, size, [&](ByteCount readSoFar) {
            progress.Show("hexpeek-find: reading " + std::to_string(ProgressLine::Percent(readSoFar, size)) + "%");
        });
    } catch (...) {
        progress.Clear();  // the message goes on a clean line
        throw;
    }

    // The log goes out as it grows: a key with hundreds of millions of hits then needs no memory for
    // them, and the bytes are those a saved log of the same searches holds. When the output shares the
    // terminal with the progress line, the line is cleared before each write so the two never mix.
    FdWriter out(streams_.out);
    const bool outputOnTerminal = streams_.errIsTerminal && isatty(streams_.out) != 0;
    StreamLog log(out, [&] {
        if (outputOnTerminal) {
            progress.Clear();
        }
    });
    LogSink sink(log);
    std::int64_t hits = 0;
    bool written = true;
    try {
        const std::uint8_t* data = loaded->buffer ? loaded->buffer->Data() : nullptr;
        std::size_t searched = 0;
        const std::size_t searches = keys.size();
        // The whole work is every key over the whole file; a key's share moves as its scan reports.
        const auto total = static_cast<std::int64_t>(searches) * std::max<std::int64_t>(loaded->size, 1);
        auto show = [&](std::int64_t scannedInKey) {
            const std::int64_t done = static_cast<std::int64_t>(searched) * std::max<std::int64_t>(loaded->size, 1) +
                                      scannedInKey;
            progress.Show("hexpeek-find: searching " + std::to_string(ProgressLine::Percent(done, total)) + "% (key " +
                          std::to_string(searched + 1) + " of " + std::to_string(searches) + ")");
        };
        for (const CompiledKey& key : compiled) {
            if (out.Error() != 0) {
                break;  // the output is gone: the remaining keys would be searched for nobody
            }
            show(0);
            if (key.status != KeyStatus::Empty) {  // the window's search button does nothing for an empty key
                ByteOffset lastHit = -1;
                hits += RunSearch(data, loaded->size, *name, key, sink, lastHit,
                                  [&](ByteOffset scannedUpTo) { show(scannedUpTo); });
            }
            ++searched;
        }
        written = log.Finish();
    } catch (...) {
        progress.Clear();
        throw;
    }
    progress.Clear();
    if (!written && out.Error() == EPIPE) {
        return kReaderGone;
    }
    if (!written) {
        Complain(locale_.FromCp932(cp932::Text("ストリームへの書き込みエラー")) + " (" + std::strerror(out.Error()) +
                 ")");
        return kError;
    }
    return hits > 0 ? kMatched : kNoMatch;
}

void FindRun::Complain(const std::string& text)
{
    FdWriter(streams_.err).Write("hexpeek-find: " + text + "\n");
}

std::string FindRun::Shown(const std::string& arg)
{
    std::string shown = arg;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

}  // namespace hexpeek::cli
