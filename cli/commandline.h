// The command line of hexpeek-find taken apart: what to do, the file and the keys.
#pragma once

#include <string>
#include <vector>

#include "messages.h"

namespace hexpeek::cli {

/// What the command line asks for.
struct CommandLine {
    enum class Action {
        Search,   ///< `file` and at least one key are set
        Help,     ///< -h or --help was given, and no wrong option
        Version,  ///< -V or --version was given, and no wrong option nor a help request
        Usage,    ///< the command line is wrong; `problem` and `problemArg` say how
    };
    Action action = Action::Usage;
    std::string file;               ///< bytes as given, in the locale's encoding
    std::vector<std::string> keys;  ///< bytes as given, in the locale's encoding
    bool count = false;             ///< -c or --count: each key's number of hits instead of the log
    Message problem = Message::MissingFileAndKey;
    std::string problemArg;  ///< the option at fault, as given (for UnknownOption and the like)
};

/// Parses the arguments after the program name by getopt_long's rules, as GNU line tools do: short
/// options may be bundled (-ch), a long option may be shortened to any unambiguous prefix (--co),
/// and options may stand anywhere before "--" (so that a help request at the end still counts); a
/// lone "-" is an operand (as FILE, standard input). The first operand is the file, the rest are
/// keys; fewer than two operands is a usage error. A wrong option makes the whole line a usage error,
/// wherever it stands; otherwise help wins over the version, and either over a search.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace hexpeek::cli
