// The entry point of hexpeek-find: the locale and signal set-up a command needs, then the run.
#include <malloc.h>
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
    // The helpers' heaps grow by 16 MiB of address space at a time, not by what one allocation
    // needs: each growth changes the process's mappings, and waits for the faults of the file's
    // mapping on every other thread (eight keys whose hits wait as runs: 1.96 times one key's time,
    // 1.49 times with this). Untouched address space costs no memory.
    (void)mallopt(M_TOP_PAD, 16 << 20);
    // Writes report a closed pipe as EPIPE, so that the run can stop cleanly (no half-written
    // progress line) before it ends the way SIGPIPE would have ended it.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit is a write error like a full disk ("File too large"), told as one, rather
    // than the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const hexpeek::cli::LocaleText locale = hexpeek::cli::LocaleText::FromCurrentLocale();
    const hexpeek::cli::Language language = hexpeek::cli::LanguageOfLocale(std::setlocale(LC_MESSAGES, nullptr));
    hexpeek::cli::FindRun run(locale, language, {STDOUT_FILENO, STDERR_FILENO, isatty(STDERR_FILENO) != 0});
    const hexpeek::cli::RunOutcome outcome = run.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (outcome == hexpeek::cli::RunOutcome::ReaderGone) {
        // The reader has all it wanted: end quietly, as `grep ... | head` does, by the signal itself,
        // so that a shell sees 128 + SIGPIPE (141) and a pipeline's status tells what happened.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    return hexpeek::cli::ExitStatus(outcome);
}
