// One FILE: the window's check of its name and file, the open, then the streamed search into its printer.
#include "filesearch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "contextprinter.h"
#include "countprinter.h"
#include "datafile.h"
#include "fdreader.h"
#include "fdwriter.h"
#include "filefailure.h"
#include "filename.h"
#include "jsonprinter.h"
#include "listprinter.h"
#include "logprinter.h"
#include "progressline.h"
#include "scratchfile.h"
#include "sharedjobs.h"

namespace hexpeek::cli {

std::optional<CheckedName> FileSearch::Accept(const SweepList::Entry& entry, FileOutput& output) const
{
    const std::string& file = entry.path;
    // Standard input is "-"; a file of that name is "./-".
    if (file == "-") {
        return CheckedName::FromSystem(file, file);
    }
    // No file has a NUL in its name (a line of a list may): what the system would open is the part
    // before it, another file, and -Z could not write the name whole.
    if (file.find('\0') != std::string::npos) {
        reporter_.Tell(output,
                       reporter_.Say().Say(Message::NoSuchFile, {reporter_.Shown(file), Messages::Reason(ENOENT)}));
        return std::nullopt;
    }
    // The name is never replaced by a look-alike: one with a control character, or without a code
    // page 932 form, cannot stand in the log's "File:" line, so the log form refuses either with the
    // window's message, showing the name as given with its control characters made harmless. The
    // forms that never write the log (--json, -c, -l) search such a file all the same: JSON escapes
    // its name, and -c and -l list it escaped, so `find -print0` reaches every file through them.
    CheckedName name = CheckedName::FromSystem(file, reporter_.Locale().ToCp932(file));
    const Messages& say = reporter_.Say();
    if (name.ControlCharacters() && plan_.WritesLog()) {
        reporter_.Tell(output,
                       say.Say(Message::NoSuchFile, {reporter_.Shown(file), say.Say(Message::ControlCharacter)}));
        return std::nullopt;
    }
    if (!name.HasCp932Form() && plan_.WritesLog()) {
        reporter_.Tell(output, plan_.several ? say.Say(Message::NoCp932Name, {reporter_.Shown(file)})
                                             : say.Say(Message::NoSuchFile,
                                                       {reporter_.Shown(file), say.Say(Message::NoCp932Form)}));
        return std::nullopt;
    }
    return name;
}

std::string FileSearch::OpenFailure(const FileFailure& failure) const
{
    const Messages& say = reporter_.Say();
    if (failure.SystemError() != 0 && failure.Reason() != FileFailure::Why::PlantedLink) {
        return Messages::Reason(failure.SystemError());
    }
    switch (failure.Reason()) {
    case FileFailure::Why::PlantedLink:
        return say.Say(Message::PlantedLink);
    case FileFailure::Why::Wildcards:
        return say.Say(Message::Wildcards);
    case FileFailure::Why::NoCp932Form:
        return say.Say(Message::NoCp932Form);
    case FileFailure::Why::ControlCharacter:
        return say.Say(Message::ControlCharacter);
    case FileFailure::Why::None:
    case FileFailure::Why::NotRegularFile:
        break;
    }
    return say.Say(Message::NotRegularFile);
}

bool FileSearch::Open(const SweepList::Entry& entry, const CheckedName& name, FileOutput& output, Input& input) const
{
    const std::string& file = entry.path;
    if (file == "-") {
        input.fd = STDIN_FILENO;
        // Its status matters only where the output is a file, which the input must not be.
        input.haveStatus = reporter_.OutputIsAFile() && fstat(input.fd, &input.status) == 0;
        return true;
    }
    // The window's check, without its size limits: a streamed search holds no file whole. A file
    // a walk found exists: the check, a listing of its folder, would cost a sweep of a folder of
    // n files n listings of it.
    if (!entry.walked && name.HasCp932Form() && !name.ControlCharacters()) {
        try {
            (void)CheckDataFile(name);
        } catch (const FileFailure& failure) {
            reporter_.Tell(output, reporter_.Say().Say(Message::NoSuchFile, {reporter_.Shown(file),
                                                                             Messages::Reason(failure.SystemError())}));
            return false;
        }
    }
    try {
        // A file walked without -L is opened by its resolved path following no link: one put in
        // its way since the listing is never followed. A FIFO or a device named on the command
        // line is read as a stream, as grep reads it; a walk passes over them.
        const OpenRules rules{.streamsToo = !entry.walked,
                              .controlCharacters = !plan_.WritesLog(),
                              .noLinks = entry.noLinks,
                              .linkFree = entry.linkFree};
        input.opened.emplace(OpenDataFile(name, rules, &input.status));
    } catch (const FileFailure& failure) {
        reporter_.Tell(output, reporter_.Say().Say(Message::CannotOpen, {reporter_.Shown(file), OpenFailure(failure)}));
        return false;
    }
    input.fd = input.opened->get();
    input.haveStatus = true;
    if (input.status.st_size >= kOfferBytes) {
        SharedJobs::OfferRest();  // in a sweep, the files after this one need not wait for it
    }
    return true;
}

FileOutcome FileSearch::Search(const SweepList::Entry& entry, FileOutput& output) const
{
    const std::optional<CheckedName> name = Accept(entry, output);
    Input input;
    if (!name || !Open(entry, *name, output, input)) {
        return FileOutcome::Error;
    }
    // Writing the log into the file being read would read it back as more input, without end for
    // an appending output, and would overwrite what is still to be read: refused as grep refuses
    // it, before a byte is written.
    if (input.haveStatus && reporter_.IsTheOutput(input.status)) {
        reporter_.Tell(output, reporter_.Say().Say(Message::InputIsOutput, {reporter_.Shown(entry.path)}));
        return FileOutcome::Error;
    }
    return Stream(entry.path, *name, input, output);
}

std::unique_ptr<HitPrinter> FileSearch::Printer(StreamLog& log, const std::string& file, const CheckedName& name) const
{
    if (plan_.quiet) {
        return std::make_unique<CountingPrinter>();
    }
    if (plan_.json) {
        return std::make_unique<JsonPrinter>(log, file, *plan_.keys, plan_.WithContext(), plan_.contextBefore,
                                             plan_.contextAfter);
    }
    // Under -Z a NUL ends each name, which then goes out as it is: no name holds a NUL.
    const char afterName = plan_.nulAfterName ? '\0' : '\n';
    if (plan_.listFiles) {
        // As grep -l: the name as given, for xargs and the like; one that a line could not hold as
        // it is (a control character), or that could be taken for such an escaped one (a
        // backslash), escaped, so that every line names one file.
        const bool plain = plan_.nulAfterName || (!name.ControlCharacters() && file.find('\\') == std::string::npos);
        return std::make_unique<ListPrinter>(log, plain ? file : reporter_.Listed(file), afterName);
    }
    if (plan_.countOnly) {
        // grep's -c: a line per key, the key, then its number of hits; in a sweep (or under -H) the
        // FILE first, as -c lists names.
        std::string prefix;
        if (plan_.countNames) {
            prefix = plan_.nulAfterName ? file + '\0' : reporter_.Listed(file) + ":";
        }
        return std::make_unique<CountPrinter>(log, prefix, plan_.shownKeys);
    }
    if (plan_.WithContext()) {
        return std::make_unique<ContextPrinter>(log, reporter_.Shown(file), *plan_.keys, plan_.shownKeys,
                                                plan_.contextBefore, plan_.contextAfter, plan_.colour);
    }
    return std::make_unique<LogPrinter>(log, name.Cp932(), *plan_.keys);
}

namespace {

/// Copies the stream `fd` into `spool`, to its end or its first `most` bytes (the rest would never be
/// searched); false when it held nothing. Throws FileFailure{Read} when the stream cannot be read and
/// the spool's FileFailure{Create}.
bool Spool(int fd, std::uint64_t most, ScratchFile& spool)
{
    std::string buffer(std::size_t{1} << 20, '\0');
    bool any = false;
    for (std::uint64_t left = most; left != 0;) {
        int error = 0;
        const std::size_t n =
            ReadSome(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)), error);
        if (error != 0) {
            throw FileFailure(FileFailure::Step::Read, {}, error);
        }
        if (n == 0) {
            return any;
        }
        (void)spool.Append({std::string_view(buffer.data(), n)});
        any = true;
        left -= n;
    }
    return any;
}

}  // namespace

FileOutcome FileSearch::Stream(const std::string& file, const CheckedName& name, const Input& input,
                               FileOutput& output) const
{
    // The output goes out as it grows, in chunk order. When it shares the terminal with the
    // progress line, the line is cleared before each write so the two never mix. A progress line
    // only for a search of its own: a sweep's files pass too quickly to show one.
    const Streams& streams = reporter_.Descriptors();
    FdWriter err(streams.err);
    ProgressLine progress(streams.errIsTerminal && !plan_.several,
                          [&err](std::string_view bytes) { err.WriteOrDrop(bytes); });
    FdWriter out(streams.out);
    const bool outputOnTerminal = streams.errIsTerminal && isatty(streams.out) != 0;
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
    if (plan_.several) {
        log.HoldUntilHits();  // a FILE without a hit writes nothing in a sweep
    }
    StreamSearch::Options options;
    // A file searched on a helper, beside the others, is read, not mapped: a mapping's faults and
    // its unmapping hold up every thread of the process.
    options.threads = output.out != nullptr ? 1 : 0;
    options.mapFile = output.out == nullptr;
    options.region = plan_.region;
    options.maxHits = plan_.quiet ? 1 : plan_.maxHits;
    options.stopAtFirstHit = plan_.quiet;
    if (plan_.WithContext() && !plan_.countOnly) {
        options.contextBefore = plan_.contextBefore;
        options.contextAfter = plan_.contextAfter;
        // Bytes about the hits are kept for the first key alone; the hits' own for every key.
        options.oneKeyAPass = plan_.keys->Size() > 1 && plan_.contextBefore + plan_.contextAfter != 0;
    }
    options.progress = [&](double done) {
        progress.Show("hexpeek-find: " +
                      reporter_.Say().Say(Message::Progress, {std::to_string(ProgressLine::Percent(
                                                                 static_cast<std::int64_t>(done * 1e6), 1000000))}));
    };
    std::int64_t hits = 0;
    try {
        try {
            const std::unique_ptr<HitPrinter> printer = Printer(log, file, name);
            // Each key's context needs the bytes about its hits, which a later key's kept hits do
            // not hold: a file is searched once per key, and a stream that cannot be read again is
            // first copied to an unnamed temporary file, its offsets the stream's own.
            int fd = input.fd;
            const struct stat* status = input.haveStatus ? &input.status : nullptr;
            ScratchFile spool;
            struct stat spooled {};
            const InputRegion& region = plan_.region;
            const std::uint64_t spoolMost =
                region.length > UINT64_MAX - region.start ? UINT64_MAX : region.start + region.length;
            if (options.oneKeyAPass && !ChunkSource::IsSizedFile(fd, ChunkSource::StatusOf(fd)) &&
                Spool(fd, spoolMost, spool)) {
                fd = spool.Descriptor();
                spooled = ChunkSource::StatusOf(fd);
                status = &spooled;
            }
            const StreamSearch::Result result = StreamSearch(*plan_.keys, options).Run(fd, *printer, status);
            progress.Clear();
            if (log.Held()) {
                log.DropHeld();
            }
            log.Finish();
            for (const std::int64_t count : result.counts) {
                hits += count;
            }
            RunTotals& totals = plan_.totals;
            totals.files.fetch_add(1, std::memory_order_relaxed);
            totals.filesWithHits.fetch_add(hits > 0 ? 1 : 0, std::memory_order_relaxed);
            totals.bytes.fetch_add(result.bytes, std::memory_order_relaxed);
            totals.hits.fetch_add(hits, std::memory_order_relaxed);
        } catch (...) {
            progress.Clear();
            throw;
        }
    } catch (const FileFailure& failure) {
        return Failed(file, failure, log, output);
    }
    return hits > 0 ? FileOutcome::Matched : FileOutcome::NoMatch;
}

FileOutcome FileSearch::Failed(const std::string& file, const FileFailure& failure, StreamLog& log,
                               FileOutput& output) const
{
    if (failure.GetStep() == FileFailure::Step::Write) {
        return reporter_.WriteFailed(failure);
    }
    try {
        if (log.Held()) {
            log.DropHeld();
        }
        log.Finish();  // what was found before stays written
    } catch (const FileFailure& writing) {
        return reporter_.WriteFailed(writing);
    }
    const Messages& say = reporter_.Say();
    if (failure.GetStep() == FileFailure::Step::Create) {
        // Only a stream keeps hits in a scratch file: the failure names its folder.
        reporter_.Tell(output, say.Say(Message::NoScratchFile, {reporter_.Shown(file), reporter_.Shown(failure.Name()),
                                                                Messages::Reason(failure.SystemError())}));
        return FileOutcome::Error;
    }
    reporter_.Tell(
        output, say.Say(Message::CannotRead, {reporter_.Shown(file), failure.GetStep() == FileFailure::Step::Changed
                                                                         ? say.Say(Message::ChangedWhileRead)
                                                                         : Messages::Reason(failure.SystemError())}));
    return FileOutcome::Error;
}

}  // namespace hexpeek::cli
