// The texts hexpeek-find shows about its own use: the help and the usage line.
#pragma once

#include <string>

namespace hexpeek::cli {

/// The --help text, English then Japanese, UTF-8, each line ending in LF.
[[nodiscard]] std::string HelpText();

/// The one-line synopsis shown after a usage error, UTF-8 (plain ASCII), ending in LF.
[[nodiscard]] std::string UsageLine();

}  // namespace hexpeek::cli
