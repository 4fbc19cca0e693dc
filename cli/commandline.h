// The command line of hexpeek-find taken apart: what to do, the file and the keys.
#pragma once

#include <string>
#include <vector>

namespace hexpeek::cli {

/// What the command line asks for.
struct CommandLine {
    enum class Action {
        Search,  ///< `file` and at least one key are set
        Help,    ///< -h or --help was given (and no unknown option before it)
        Usage,   ///< the command line is wrong; `problem` says how (plain ASCII)
    };
    Action action = Action::Usage;
    std::string file;               ///< bytes as given, in the locale's encoding
    std::vector<std::string> keys;  ///< bytes as given, in the locale's encoding
    bool count = false;             ///< -c or --count: each key's number of hits instead of the log
    std::string problem;
};

/// Parses the arguments after the program name. Before "--", an argument of two or more bytes that
/// begins with "-" is an option wherever it stands, so that a help request at the end still counts;
/// a lone "-" is an operand (as FILE, standard input). After "--" everything is an operand. The first operand is the file, the
/// rest are keys; fewer than two operands is a usage error.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace hexpeek::cli
