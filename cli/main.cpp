// The entry point of hexpeek-find: the locale and signal set-up a command needs, then the run.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "findrun.h"
#include "localetext.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // A closed pipe must be reported as a write error with status 2, not end the program silently.
    std::signal(SIGPIPE, SIG_IGN);
    const hexpeek::cli::LocaleText locale = hexpeek::cli::LocaleText::FromCurrentLocale();
    hexpeek::cli::FindRun run(locale, {STDOUT_FILENO, STDERR_FILENO, isatty(STDERR_FILENO) != 0});
    return run.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
