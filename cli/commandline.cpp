// Parsing hexpeek-find's options with getopt_long, and its operands.
#include "commandline.h"

#include <getopt.h>

#include <cstring>

namespace hexpeek::cli {
namespace {

constexpr option kLongOptions[] = {
    {"count", no_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, 'h'},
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
    opterr = 0;  // its messages would be English and unescaped: the run makes its own
    optind = 0;  // 0, not 1: glibc then starts afresh, so that the parser can be run more than once
    for (int c; (c = getopt_long(argc, argv.data(), "chV", kLongOptions, nullptr)) != -1;) {
        switch (c) {
        case 'c':
            line.count = true;
            break;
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
    if (operands.size() < 2) {
        line.problem = operands.empty() ? Message::MissingFileAndKey : Message::MissingKey;
        return line;
    }
    line.action = CommandLine::Action::Search;
    line.file = operands.front();
    line.keys.assign(operands.begin() + 1, operands.end());
    return line;
}

}  // namespace hexpeek::cli
