// The command line of hexpeek-find taken apart: what to do, the file and the keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages.h"

namespace hexpeek::cli {

/// A key as the command line gave it: hex digits (in any pasted form, see ReadPastedKey) or a text
/// whose bytes are the key (-t).
struct GivenKey {
    std::string text;  ///< bytes as given, in the locale's encoding
    bool isText = false;
};

/// What the command line asks for.
struct CommandLine {
    enum class Action {
        Search,   ///< `file` and at least one key are set
        Help,     ///< -h or --help was given, and no wrong option
        Version,  ///< -V or --version was given, and no wrong option nor a help request
        Usage,    ///< the command line is wrong; `problem` and `problemArg` say how
    };
    /// Whether -c lines begin with the FILE's name.
    enum class FileNames {
        ForSeveral,  ///< in a sweep only (neither -H nor --no-filename)
        Always,      ///< -H, --with-filename
        Never,       ///< --no-filename
    };
    Action action = Action::Usage;
    /// The FILE operands, bytes as given, in the locale's encoding: one in today's form (FILE KEY...),
    /// any number (folders too) once -e, -t, -f or --files-from is given.
    std::vector<std::string> files;
    std::vector<GivenKey> keys;         ///< from the operands, -e and -t, in order
    std::vector<std::string> keyFiles;  ///< -f: files of keys, one per line ("-": standard input)
    std::string filesFrom;              ///< --files-from: a list of FILEs ("-": standard input), or empty
    bool nulSeparated = false;          ///< -0, --null-list: the list's names end in NUL, not in a line end
    bool nulAfterName = false;          ///< -Z, --null: a NUL follows each name that -l and -c write
    bool wide = false;                  ///< --wide: -t texts as UTF-16LE
    bool count = false;                 ///< -c or --count: each key's number of hits instead of the log
    bool listFiles = false;             ///< -l, --files-with-matches: the names of FILEs with a hit
    bool json = false;                  ///< --json: JSON Lines instead of the log
    bool quiet = false;                 ///< -q: no output; the status says whether anything hit
    bool noMessages = false;            ///< -s: no message about a FILE that cannot be read
    FileNames fileNames = FileNames::ForSeveral;
    std::int64_t maxCount = -1;            ///< -m: at most this many hits per key and FILE; -1: no limit
    std::int64_t contextAfter = -1;        ///< -A: bytes after each hit; -1: not given
    std::int64_t contextBefore = -1;       ///< -B: bytes before each hit; -1: not given
    std::int64_t context = -1;             ///< -C: bytes around each hit, where -A or -B does not say
    std::uint64_t skip = 0;                ///< --skip: the FILE's bytes before this offset are not searched
    std::uint64_t length = UINT64_MAX;     ///< --length: at most this many bytes are searched
    std::vector<std::string> includes;     ///< --include: a walked file's name must match one
    std::vector<std::string> excludes;     ///< --exclude: a file whose name matches one is passed over
    std::vector<std::string> excludeDirs;  ///< --exclude-dir: a folder whose name matches one is not walked
    bool followLinks = false;              ///< -L, --follow: follow symbolic links inside a folder's walk
    /// -e, -t, -f or --files-from was given: every operand is a FILE or a folder to walk. In today's
    /// form (FILE KEY...) a folder stays an error, as it always was.
    bool sweepForm = false;
    Message problem = Message::MissingFileAndKey;
    std::string problemArg;    ///< the option at fault, as given (for UnknownOption and the like)
    std::string problemValue;  ///< the value at fault (for BadNumber)
};

/// Parses the arguments after the program name by getopt_long's rules, as GNU line tools do: short
/// options may be bundled (-ch), a long option may be shortened to any unambiguous prefix (--cou),
/// and options may stand anywhere before "--" (so that a help request at the end still counts); a
/// lone "-" is an operand (as FILE, standard input). Without -e, -t, -f and --files-from, the first
/// operand is the file and the rest are keys, and fewer than two operands is a usage error; with
/// any of them every operand is a FILE or a folder (none: standard input, unless --files-from). A wrong option makes
/// the whole line a usage error, wherever it stands; otherwise help wins over the version, and either over a search.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace hexpeek::cli
