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
    /// The FILE operands, bytes as given, in the locale's encoding: one in today's form (FILE KEY...),
    /// any number (folders too) once -e, -f or --files-from is given.
    std::vector<std::string> files;
    std::vector<std::string> keys;      ///< from the operands or -e, bytes as given, in order
    std::vector<std::string> keyFiles;  ///< -f: files of keys, one per line ("-": standard input)
    std::string filesFrom;              ///< --files-from: a list of FILEs ("-": standard input), or empty
    bool nulSeparated = false;          ///< -0, --null: the list's names end in NUL, not in a line end
    bool count = false;                 ///< -c or --count: each key's number of hits instead of the log
    bool listFiles = false;             ///< -l, --files-with-matches: the names of FILEs with a hit
    bool json = false;                  ///< --json: JSON Lines instead of the log (-c and -l win over it)
    bool followLinks = false;           ///< -L, --follow: follow symbolic links inside a folder's walk
    /// -e, -f or --files-from was given: every operand is a FILE or a folder to walk. In today's form
    /// (FILE KEY...) a folder stays an error, as it always was.
    bool sweepForm = false;
    Message problem = Message::MissingFileAndKey;
    std::string problemArg;  ///< the option at fault, as given (for UnknownOption and the like)
};

/// Parses the arguments after the program name by getopt_long's rules, as GNU line tools do: short
/// options may be bundled (-ch), a long option may be shortened to any unambiguous prefix (--co),
/// and options may stand anywhere before "--" (so that a help request at the end still counts); a
/// lone "-" is an operand (as FILE, standard input). Without -e, -f and --files-from, the first
/// operand is the file and the rest are keys, and fewer than two operands is a usage error; with
/// any of them every operand is a FILE or a folder (none: standard input, unless --files-from). A wrong option makes
/// the whole line a usage error, wherever it stands; otherwise help wins over the version, and either over a search.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace hexpeek::cli
