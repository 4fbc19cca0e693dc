// The texts hexpeek-find shows about its own use: the help, the usage line and the version.
#pragma once

#include <string>

#include "messages.h"

namespace hexpeek::cli {

/// The --help text in `language`, UTF-8, each line ending in LF.
[[nodiscard]] std::string HelpText(Language language);

/// The one-line synopsis shown after a usage error, UTF-8, ending in LF.
[[nodiscard]] std::string UsageLine(Language language);

/// The --version text: the program's name, the package and its version, ending in LF (ASCII).
[[nodiscard]] std::string VersionText();

}  // namespace hexpeek::cli
