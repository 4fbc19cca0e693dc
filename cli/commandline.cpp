// Parsing the few options hexpeek-find has, and its operands.
#include "commandline.h"

namespace hexpeek::cli {

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    bool help = false;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg.size() >= 2 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "-h" || arg == "--help") {
                help = true;
            } else if (arg == "-c" || arg == "--count") {
                line.count = true;
            } else {
                // Not shown raw: the option may hold bytes the terminal cannot show.
                line.problem = "unknown option (use -- before a FILE that begins with -)";
                return line;
            }
            continue;
        }
        operands.push_back(arg);
    }
    if (help) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (operands.size() < 2) {
        line.problem = operands.empty() ? "missing FILE and KEY" : "missing KEY";
        return line;
    }
    line.action = CommandLine::Action::Search;
    line.file = operands.front();
    line.keys.assign(operands.begin() + 1, operands.end());
    return line;
}

}  // namespace hexpeek::cli
