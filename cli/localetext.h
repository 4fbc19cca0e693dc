// Conversions between the locale's encoding (of arguments and the terminal) and the program's code page 932.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hexpeek::cli {

/// Converts texts between one locale encoding and code page 932 (or UTF-8, for texts of the program
/// written in the source). Arguments are converted strictly, since a name or key that changed on the
/// way would search something else; display texts leniently, since a message must always come out.
class LocaleText {
public:
    /// For the codeset of the current LC_CTYPE locale; call after setlocale(LC_ALL, "").
    [[nodiscard]] static LocaleText FromCurrentLocale();

    /// For `codeset`, a name iconv knows ("UTF-8", "EUC-JP", "ANSI_X3.4-1968"...).
    explicit LocaleText(std::string codeset);

    /// `text` in the locale's encoding as code page 932, or nothing when it is not valid in the
    /// locale's encoding or holds a character code page 932 cannot represent. In the C locale, whose
    /// codeset is plain ASCII, the bytes are taken as UTF-8 (ASCII is a part of it): the system's file
    /// names are UTF-8 here, and refusing every name beyond ASCII would refuse names the window loads.
    [[nodiscard]] std::optional<std::string> ToCp932(std::string_view text) const;

    /// `text` in the locale's encoding as UTF-8, or nothing when it is not valid in that encoding.
    /// In the C locale the bytes are taken as UTF-8, as ToCp932 takes them.
    [[nodiscard]] std::optional<std::string> ToUtf8(std::string_view text) const;

    /// A code page 932 text for display in the locale's encoding: a byte that is not code page 932,
    /// or a character the locale's encoding lacks, becomes a look-alike where iconv has one, else "?".
    /// An ASCII-only locale (C, POSIX) gets UTF-8, which can show every text.
    [[nodiscard]] std::string FromCp932(std::string_view text) const;

    /// A UTF-8 text for display in the locale's encoding, leniently as FromCp932.
    [[nodiscard]] std::string FromUtf8(std::string_view utf8) const;

    [[nodiscard]] const std::string& Codeset() const noexcept { return codeset_; }
    /// Whether texts go out as UTF-8: a UTF-8 locale, or an ASCII-only one (see FromCp932).
    [[nodiscard]] bool WritesUtf8() const noexcept { return utf8_ || ascii_; }

private:
    std::string codeset_;
    bool utf8_;   // the codeset is UTF-8: no conversion needed on the way out
    bool ascii_;  // the C locale's ASCII: arguments are taken, and texts written, as UTF-8
};

}  // namespace hexpeek::cli
