// Messages on standard error, and names escaped for a terminal or one-to-one for a list.
#include "reporter.h"

#include <cerrno>

#include "fdwriter.h"
#include "hexdigits.h"
#include "samefile.h"
#include "utf8.h"

namespace hexpeek::cli {
namespace {

/// Appends `byte` as "\\xHH".
void AppendEscaped(std::string& text, unsigned char byte)
{
    char digits[2];
    (void)PutUpperHex(byte, digits);
    text += "\\x";
    text.append(digits, 2);
}

}  // namespace

Reporter::Reporter(const LocaleText& locale, Language language, Streams streams)
    : locale_(locale), messages_(locale, language), streams_(streams)
{
    if (struct stat written{}; fstat(streams_.out, &written) == 0 && S_ISREG(written.st_mode)) {
        output_ = written;
    }
}

void Reporter::Complain(const std::string& text) const
{
    FdWriter(streams_.err).WriteOrDrop("hexpeek-find: " + text + "\n");
}

void Reporter::Tell(FileOutput& output, const std::string& text) const
{
    if (quietAboutFiles_) {
        return;
    }
    if (output.err != nullptr) {
        *output.err += "hexpeek-find: " + text + "\n";
    } else {
        Complain(text);
    }
}

FileOutcome Reporter::WriteFailed(const FileFailure& failure) const
{
    if (failure.SystemError() == EPIPE) {
        return FileOutcome::ReaderGone;
    }
    Complain(messages_.Say(Message::WriteError, {Messages::Reason(failure.SystemError())}));
    return FileOutcome::WriteFailed;
}

std::string Reporter::PassedOver(const SweepList::Entry& entry) const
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

bool Reporter::IsTheOutput(const struct stat& input) const noexcept { return output_ && SameFile(input, *output_); }

bool Reporter::IsTheOutput(int fd) const noexcept
{
    struct stat input {};
    return output_ && fstat(fd, &input) == 0 && IsTheOutput(input);
}

std::string Reporter::Escaped(const std::string& arg, bool oneToOne) const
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
        // A C1 control (U+0080 to U+009F) acts on a terminal as the C0 ones do (U+009B begins a
        // control sequence): made harmless alike.
        const bool c1Control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(arg[i + 1]) < 0xA0;
        if (length == 0 || c1Control) {
            if (c1Control && !oneToOne) {
                shown += '?';
                i += 2;
                continue;
            }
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
