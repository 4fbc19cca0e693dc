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

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // getopt_long permutes the vector it is given; it gets copies, led by a program name.
    std::vector<std::string> copies{"hexpeek-find"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& copy : copies) {
        argv.push_back(copy.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    bool help = false;
    bool version = false;
    opterr = 0;              // its messages would be English and unescaped: the run makes its own
    optind = 0;              // 0, not 1: glibc then starts afresh, so that the parser can be run more than once
    bool keysGiven = false;  // -e or -f: the operands are all FILEs
    // The leading ":" makes a missing value its own answer, told apart from an unknown option.
    for (int c; (c = getopt_long(argc, argv.data(), ":ce:f:hlLV0", kLongOptions, nullptr)) != -1;) {
        switch (c) {
        case 'c':
            line.count = true;
            break;
        case 'e':
            line.keys.emplace_back(optarg);
            keysGiven = true;
            break;
        case 'f':
            line.keyFiles.emplace_back(optarg);
            keysGiven = true;
            break;
        case 'l':
            line.listFiles = true;
            break;
        case 'L':
            line.followLinks = true;
            break;
        case '0':
            line.nulSeparated = true;
            break;
        case kFilesFrom:
            line.filesFrom = optarg;
            break;
        case kJson:
            line.json = true;
            break;
        case ':': {
            const std::string bad = argv[static_cast<std::size_t>(optind - 1)];
            line.problem = Message::OptionNeedsValue;
            line.problemArg = bad.rfind("--", 0) == 0 ? bad.substr(0, bad.find('='))
                                                      : "-" + std::string(1, static_cast<char>(optopt));
            return line;
        }
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
            break;
        default: {
            const std::string bad = argv[static_cast<std::size_t>(optind - 1)];
            if (bad.rfind("--", 0) == 0) {
                line.problem = LongOptionProblem(bad, line.problemArg);
            } else {
                // The short option at fault, whichever place it had in a bundle such as -cx.
                line.problem = Message::UnknownOption;
                line.problemArg = std::string("-") + static_cast<char>(optopt);
            }
            return line;
        }
        }
    }
    if (help || version) {
        line.action = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        return line;
    }
    const std::vector<std::string> operands(argv.begin() + optind, argv.end() - 1);
    if (keysGiven || !line.filesFrom.empty()) {
        if (!keysGiven) {
            line.problem = Message::MissingKey;
            return line;
        }
        line.action = CommandLine::Action::Search;
        line.sweepForm = true;
        line.files = operands;
        if (line.files.empty() && line.filesFrom.empty()) {
            line.files.emplace_back("-");  // as grep: no FILE, standard input
        }
        return line;
    }
    if (operands.size() < 2) {
        line.problem = operands.empty() ? Message::MissingFileAndKey : Message::MissingKey;
        return line;
    }
    line.action = CommandLine::Action::Search;
    line.files.push_back(operands.front());
    line.keys.assign(operands.begin() + 1, operands.end());
    return line;
}

}  // namespace hexpeek::cli
