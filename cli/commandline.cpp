// Parsing hexpeek-find's options with getopt_long, and its operands.
#include "commandline.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace hexpeek::cli {
namespace {

// The most bytes of context before or after a hit: a larger value is taken as this.
constexpr std::uint64_t kMostContext = std::uint64_t{1} << 20;

// Long options without a short form take values from here on.
constexpr int kFilesFrom = 256;
constexpr int kJson = 257;
constexpr int kWide = 258;
constexpr int kNoFilename = 259;
constexpr int kInclude = 260;
constexpr int kExclude = 261;
constexpr int kExcludeDir = 262;
constexpr int kSkip = 263;
constexpr int kLength = 264;

constexpr option kLongOptions[] = {
    {"after-context", required_argument, nullptr, 'A'},
    {"before-context", required_argument, nullptr, 'B'},
    {"context", required_argument, nullptr, 'C'},
    {"count", no_argument, nullptr, 'c'},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-dir", required_argument, nullptr, kExcludeDir},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"follow", no_argument, nullptr, 'L'},
    {"help", no_argument, nullptr, 'h'},
    {"include", required_argument, nullptr, kInclude},
    {"json", no_argument, nullptr, kJson},
    {"key", required_argument, nullptr, 'e'},
    {"key-file", required_argument, nullptr, 'f'},
    {"length", required_argument, nullptr, kLength},
    {"max-count", required_argument, nullptr, 'm'},
    {"no-filename", no_argument, nullptr, kNoFilename},
    {"no-messages", no_argument, nullptr, 's'},
    {"null", no_argument, nullptr, 'Z'},
    {"null-list", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"silent", no_argument, nullptr, 'q'},
    {"skip", required_argument, nullptr, kSkip},
    {"text", required_argument, nullptr, 't'},
    {"version", no_argument, nullptr, 'V'},
    {"wide", no_argument, nullptr, kWide},
    {"with-filename", no_argument, nullptr, 'H'},
    {nullptr, 0, nullptr, 0},
};

/// `text` as a count or an offset: decimal digits, or hex digits after 0x; none when it is empty,
/// holds anything else (a sign, a blank) or does not fit in 63 bits.
std::optional<std::uint64_t> ReadNumber(std::string_view text)
{
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

/// Why getopt_long refused the long option `arg` ("--name" or "--name=value"), which it does not
/// say itself once its own messages are off.
Message LongOptionProblem(const std::string& arg, std::string& shown)
{
    const std::string name = arg.substr(2, arg.find('=') - 2);
    int matches = 0;
    const char* full = nullptr;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) {
            ++matches;
            full = o->name;
            if (name == o->name) {  // an exact name is never ambiguous
                matches = 1;
                break;
            }
        }
    }
    if (matches == 1 && arg.find('=') != std::string::npos) {
        shown = std::string("--") + full;
        return Message::OptionTakesNoValue;
    }
    if (matches == 1) {
        shown = std::string("--") + full;
        return Message::OptionNeedsValue;  // the only other way a known long option is refused
    }
    shown = arg;
    return matches > 1 ? Message::AmbiguousOption : Message::UnknownOption;
}

/// One parse of the arguments: getopt_long's loop, each option taken into the line.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args)
    {
        // getopt_long permutes the vector it is given; it gets copies, led by a program name.
        copies_.push_back("hexpeek-find");
        copies_.insert(copies_.end(), args.begin(), args.end());
        for (std::string& copy : copies_) {
            argv_.push_back(copy.data());
        }
        argv_.push_back(nullptr);
    }

    CommandLine Parse()
    {
        opterr = 0;  // its messages would be English and unescaped: the run makes its own
        optind = 0;  // 0, not 1: glibc then starts afresh, so that the parser can be run more than once
        const int argc = static_cast<int>(copies_.size());
        // The leading ":" makes a missing value its own answer, told apart from an unknown option.
        for (int c; (c = getopt_long(argc, argv_.data(), ":ce:f:hlLV0t:qsm:HZA:B:C:", kLongOptions, nullptr)) != -1;) {
            if (!Take(c)) {
                return line_;
            }
        }
        if (help_ || version_) {
            line_.action = help_ ? CommandLine::Action::Help : CommandLine::Action::Version;
            return line_;
        }
        Operands(std::vector<std::string>(argv_.begin() + optind, argv_.end() - 1));
        return line_;
    }

private:
    // Takes option `c`; false when the line is wrong (the problem is set).
    bool Take(int c)
    {
        switch (c) {
        case 'c':
            line_.count = true;
            return true;
        case 'e':
        case 't':
            line_.keys.push_back({optarg, c == 't'});
            keysGiven_ = true;
            return true;
        case 'f':
            line_.keyFiles.emplace_back(optarg);
            keysGiven_ = true;
            return true;
        case 'l':
            line_.listFiles = true;
            return true;
        case 'L':
            line_.followLinks = true;
            return true;
        case '0':
            line_.nulSeparated = true;
            return true;
        case 'Z':
            line_.nulAfterName = true;
            return true;
        case 'q':
            line_.quiet = true;
            return true;
        case 's':
            line_.noMessages = true;
            return true;
        case 'H':
            line_.fileNames = CommandLine::FileNames::Always;
            return true;
        case kNoFilename:
            line_.fileNames = CommandLine::FileNames::Never;
            return true;
        case 'm':
            return Number("--max-count", [this](std::uint64_t n) { line_.maxCount = static_cast<std::int64_t>(n); });
        case 'A':
            return Number("--after-context", [this](std::uint64_t n) { line_.contextAfter = Context(n); });
        case 'B':
            return Number("--before-context", [this](std::uint64_t n) { line_.contextBefore = Context(n); });
        case 'C':
            return Number("--context", [this](std::uint64_t n) { line_.context = Context(n); });
        case kSkip:
            return Number("--skip", [this](std::uint64_t n) { line_.skip = n; });
        case kLength:
            return Number("--length", [this](std::uint64_t n) { line_.length = n; });
        case kInclude:
            line_.includes.emplace_back(optarg);
            return true;
        case kExclude:
            line_.excludes.emplace_back(optarg);
            return true;
        case kExcludeDir:
            line_.excludeDirs.emplace_back(optarg);
            return true;
        case kWide:
            line_.wide = true;
            return true;
        case kFilesFrom:
            line_.filesFrom = optarg;
            return true;
        case kJson:
            line_.json = true;
            return true;
        case 'h':
            help_ = true;
            return true;
        case 'V':
            version_ = true;
            return true;
        default:
            Refused(c);
            return false;
        }
    }

    // A context of `bytes`, at most kMostContext: more would be a dump of the file, not of a hit.
    static std::int64_t Context(std::uint64_t bytes)
    {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, kMostContext));
    }

    // Takes the option's value as a number into `set`; false when it is none (the problem is set).
    template <typename Set>
    bool Number(const char* option, Set set)
    {
        const std::optional<std::uint64_t> value = ReadNumber(optarg);
        if (!value) {
            line_.problem = Message::BadNumber;
            line_.problemArg = option;
            line_.problemValue = optarg;
            return false;
        }
        set(*value);
        return true;
    }

    // Sets the problem of the option getopt_long refused, answering `c` (":" for a missing value).
    void Refused(int c)
    {
        const std::string bad = argv_[static_cast<std::size_t>(optind - 1)];
        const bool longOption = bad.rfind("--", 0) == 0;
        if (c == ':') {
            line_.problem = Message::OptionNeedsValue;
            line_.problemArg =
                longOption ? bad.substr(0, bad.find('=')) : "-" + std::string(1, static_cast<char>(optopt));
        } else if (longOption) {
            line_.problem = LongOptionProblem(bad, line_.problemArg);
        } else {
            // The short option at fault, whichever place it had in a bundle such as -cx.
            line_.problem = Message::UnknownOption;
            line_.problemArg = std::string("-") + static_cast<char>(optopt);
        }
    }

    // With -e, -t, -f or a list every operand is a FILE; otherwise the first is, and the rest are keys.
    void Operands(const std::vector<std::string>& operands)
    {
        if (keysGiven_ || !line_.filesFrom.empty()) {
            if (!keysGiven_) {
                line_.problem = Message::MissingKey;
                return;
            }
            line_.action = CommandLine::Action::Search;
            line_.sweepForm = true;
            line_.files = operands;
            if (line_.files.empty() && line_.filesFrom.empty()) {
                line_.files.emplace_back("-");  // as grep: no FILE, standard input
            }
            return;
        }
        if (operands.size() < 2) {
            line_.problem = operands.empty() ? Message::MissingFileAndKey : Message::MissingKey;
            return;
        }
        line_.action = CommandLine::Action::Search;
        line_.files.push_back(operands.front());
        for (auto key = operands.begin() + 1; key != operands.end(); ++key) {
            line_.keys.push_back({*key, false});
        }
    }

    std::vector<std::string> copies_;
    std::vector<char*> argv_;
    CommandLine line_;
    bool help_ = false;
    bool version_ = false;
    bool keysGiven_ = false;  // -e, -t or -f: the operands are all FILEs
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) { return Parser(args).Parse(); }

}  // namespace hexpeek::cli
