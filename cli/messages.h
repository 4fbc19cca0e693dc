// The texts hexpeek-find writes to standard error, in the language of the locale's messages.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "localetext.h"

namespace hexpeek::cli {

/// The languages hexpeek-find speaks. The window is Japanese whatever the locale; a line tool follows
/// the locale, as grep and the C library's own messages do.
enum class Language {
    English,
    Japanese
};

/// Japanese when the locale name `name` (as setlocale gives it for LC_MESSAGES) is a Japanese one
/// ("ja", "ja_JP", "ja_JP.UTF-8", "ja_JP.eucJP@..."), English otherwise (C, POSIX, C.UTF-8, null).
[[nodiscard]] Language LanguageOfLocale(const char* name);

/// Every text hexpeek-find shows besides the log itself.
enum class Message {
    BadKey,      ///< KEY number, KEY as given
    NoSuchFile,  ///< FILE, reason
    CannotOpen,  ///< FILE, reason
    CannotRead,  ///< FILE, reason
    WriteError,  ///< reason
    OutOfMemory,
    MissingFileAndKey,
    MissingKey,
    UnknownOption,       ///< the option as given
    AmbiguousOption,     ///< the option as given
    OptionTakesNoValue,  ///< the option's full name
    TryHelp,
    Progress,  ///< percent done
    // Reasons that come from the program, not from the system:
    ChangedWhileRead,
    NotRegularFile,
    NoCp932Form,
    ControlCharacter,
    Wildcards,
    InputIsOutput,     ///< FILE
    OptionNeedsValue,  ///< the option as given
    CannotReadList,    ///< the list or key file, reason
    NoCp932Name,       ///< FILE: a name the log cannot show
    FolderLoop,        ///< the folder
    NoScratchFile,     ///< FILE, the temporary folder, reason
    StdinIsTheList,    ///< the list is standard input, which a FILE - would read too
    PlantedLink,       ///< a link in a shared folder the protected-symlinks rule does not let this user follow
    BadKeyCharacter,   ///< KEY number, KEY as given, column, the character
    BadKeyDigits,      ///< KEY number, KEY as given, column
    BadText,           ///< KEY number, the text as given
    BadNumber,         ///< the option, the value as given
    JsonWithCounts,    ///< --json given with -c or -l
};

/// Makes messages in one language for one locale's encoding.
class Messages {
public:
    Messages(const LocaleText& locale, Language language) : locale_(locale), language_(language) {}

    /// The text of `message` in the locale's encoding, each "%s" of it replaced in turn by one of
    /// `args`, which are already in the locale's encoding (names and keys as given, the system's
    /// reasons) and go in unchanged. Missing args leave their places empty.
    [[nodiscard]] std::string Say(Message message, std::initializer_list<std::string_view> args = {}) const;

    /// The system's text for `errnum`, in the locale's language and encoding where the C library has
    /// a translation (as strerror gives it).
    [[nodiscard]] static std::string Reason(int errnum);

    [[nodiscard]] Language Lang() const noexcept { return language_; }

private:
    const LocaleText& locale_;
    Language language_;
};

}  // namespace hexpeek::cli
