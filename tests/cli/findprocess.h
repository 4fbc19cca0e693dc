// Runs the built hexpeek-find as a child process and collects its exit status and both output streams.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "asuser.h"
#include "tempdir.h"

extern char** environ;

namespace hexpeek::test {

/// What one run of the program gave.
struct FindOutcome {
    int status = -1;  ///< the exit status; 128 + the signal number when a signal ended it
    std::string out;  ///< standard output, bytes as written
    std::string err;  ///< standard error, bytes as written
};

/// Where the child's standard output goes.
enum class OutputTo {
    Capture,     ///< a file, read back into FindOutcome::out
    DevFull,     ///< /dev/full: every write fails with ENOSPC
    ClosedPipe,  ///< a pipe whose reading end is closed before the child starts: EPIPE
};

/// Starts the program with `args` in the folder `cwd`, with LC_ALL set to `locale`, and waits for it.
/// Standard error is captured in a file, so it is no terminal and no progress line is written.
/// With `asNobody` (root only) the program runs as user nobody, its output files opened before.
inline FindOutcome RunFindProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                  const std::string& locale = "C.UTF-8", OutputTo output = OutputTo::Capture,
                                  bool asNobody = false)
{
    const TempDir captures;
    const std::string outPath = (captures.Path() / "out").string();
    const std::string errPath = (captures.Path() / "err").string();

    // Everything the child needs is made before fork: between fork and exec only plain system calls.
    std::vector<std::string> argStrings{HEXPEEK_FIND_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings{"LC_ALL=" + locale};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).substr(0, 7) != "LC_ALL=") {
            envStrings.emplace_back(*entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const std::string cwdString = cwd.string();

    int pipeEnds[2] = {-1, -1};
    if (output == OutputTo::ClosedPipe) {
        if (pipe(pipeEnds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        close(pipeEnds[0]);
    }

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The child starts with SIGPIPE at its default, as under a shell, so that only the program's
        // own handling keeps a closed pipe from killing it.
        signal(SIGPIPE, SIG_DFL);
        int outFd = -1;
        switch (output) {
        case OutputTo::Capture:
            outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case OutputTo::DevFull:
            outFd = open("/dev/full", O_WRONLY);
            break;
        case OutputTo::ClosedPipe:
            outFd = pipeEnds[1];
            break;
        }
        const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) {
            _exit(126);
        }
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
            _exit(125);
        }
        if (chdir(cwdString.c_str()) != 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
    int wait = 0;
    while (waitpid(pid, &wait, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    FindOutcome outcome;
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
}

// Runs `command` with bash in `dir` and answers what it printed on standard output.
inline std::string Bash(const std::filesystem::path& dir, const std::string& command)
{
    const std::string script = (dir / "run.sh").string();
    std::ofstream(script) << "cd \"$(dirname \"$0\")\" && " << command
                          << " > run.out 2> run.err; echo $? > run.status\n";
    EXPECT_EQ(std::system(("bash '" + script + "'").c_str()), 0);
    return ReadFile(dir / "run.out");
}

}  // namespace hexpeek::test
