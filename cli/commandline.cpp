// Parsing hexpeek-find's options with getopt_long, and its operands.
#include "commandline.h"

#include <getopt.h>

#include <cstring>

namespace hexpeek::cli {
namespace {

// Long options without a short form take values from here on.
constexpr int kFilesFrom = 256;
constexpr int kJson = 257;

constexpr option kLongOptions[] = {
    {"count", no_argument, nullptr, 'c'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"follow", no_argument, nullptr, 'L'},
    {"help", no_argument, nullptr, 'h'},
    {"json", no_argument, nullptr, kJson},
    {"key", required_argument, nullptr, 'e'},
    {"key-file", required_argument, nullptr, 'f'},
    {"null", no_argument, nullptr, '0'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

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
        for (int c; (c = getopt_long(argc, argv_.data(), ":ce:f:hlLV0", kLongOptions, nullptr)) != -1;) {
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
            line_.keys.emplace_back(optarg);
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

    // With -e, -f or a list every operand is a FILE; otherwise the first is, and the rest are keys.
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
        line_.keys.assign(operands.begin() + 1, operands.end());
    }

    std::vector<std::string> copies_;
    std::vector<char*> argv_;
    CommandLine line_;
    bool help_ = false;
    bool version_ = false;
    bool keysGiven_ = false;  // -e or -f: the operands are all FILEs
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) { return Parser(args).Parse(); }

}  // namespace hexpeek::cli
