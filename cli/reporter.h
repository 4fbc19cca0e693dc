// What hexpeek-find says and where: its messages on standard error, names shown so they cannot harm.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "filefailure.h"
#include "fileoutcome.h"
#include "localetext.h"
#include "messages.h"
#include "sweeplist.h"

namespace hexpeek::cli {

/// The descriptors a run writes to: the log (or the help) to `out`, messages and progress to `err`.
struct Streams {
    int out = 1;
    int err = 2;
    bool errIsTerminal = false;  ///< progress is shown only then
};

/// The run's voice: messages in its language and the locale's encoding, the names in them made
/// harmless, and the output's identity, which no input may share.
class Reporter {
public:
    /// Looks at `streams.out` once: when it is a regular file, no input may be it.
    Reporter(const LocaleText& locale, Language language, Streams streams);

    [[nodiscard]] const LocaleText& Locale() const noexcept { return locale_; }
    [[nodiscard]] const Messages& Say() const noexcept { return messages_; }
    [[nodiscard]] const Streams& Descriptors() const noexcept { return streams_; }

    /// Writes "hexpeek-find: " + `text` + LF to `err`; `text` is already in the locale's encoding.
    void Complain(const std::string& text) const;
    /// Says `text`, a message about one FILE, as Complain does, or keeps it in `output.err`; nothing
    /// under -s.
    void Tell(FileOutput& output, const std::string& text) const;
    /// From now on Tell says nothing (-s, --no-messages): the status still tells of a failure.
    void QuietAboutFiles() noexcept { quietAboutFiles_ = true; }
    [[nodiscard]] bool IsQuietAboutFiles() const noexcept { return quietAboutFiles_; }
    /// The outcome of a failed write of the output: ReaderGone for a closed pipe, otherwise
    /// WriteFailed after saying why.
    FileOutcome WriteFailed(const FileFailure& failure) const;
    /// What a sweep says in the place of an entry that is not a FILE to search.
    [[nodiscard]] std::string PassedOver(const SweepList::Entry& entry) const;

    /// Whether a file of this status, or the open file `fd`, is the output (a regular file): reading
    /// it would read back what the run writes, without end for an appending output.
    [[nodiscard]] bool IsTheOutput(const struct stat& input) const noexcept;
    [[nodiscard]] bool IsTheOutput(int fd) const noexcept;
    /// Whether the output is a regular file, whose identity an input's is held against.
    [[nodiscard]] bool OutputIsAFile() const noexcept { return output_.has_value(); }

    /// `arg` as given, for a message: control bytes become "?" so that they cannot act on the
    /// terminal, and a byte that is no part of a valid character of the output's encoding becomes
    /// "\xHH" (so a name's 0xFF reads as "\xFF", never as a raw byte a terminal may choke on).
    [[nodiscard]] std::string Shown(const std::string& arg) const { return Escaped(arg, false); }
    /// The name `file` as -c and -l list it, one-to-one so that every line stands for one file: a
    /// backslash becomes "\\", a control byte "\xHH", and the rest is as Shown shows it (a byte
    /// that is no character of the output's encoding "\xHH").
    [[nodiscard]] std::string Listed(const std::string& file) const { return Escaped(file, true); }

private:
    [[nodiscard]] std::string Escaped(const std::string& arg, bool oneToOne) const;

    const LocaleText& locale_;
    Messages messages_;
    Streams streams_;
    /// The output's status when it is a regular file (one that an input must not be), looked at once
    /// per run rather than once per FILE of a sweep.
    std::optional<struct stat> output_;
    bool quietAboutFiles_ = false;
};

}  // namespace hexpeek::cli
