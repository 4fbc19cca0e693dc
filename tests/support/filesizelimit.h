// Runs a piece of a test in a child process under a resource limit: files that may not grow, as on a full disk, or
// little memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace hexpeek::test {

/// Runs `work` in a forked child where writing a file past `limitBytes` fails (SIGXFSZ ignored, so
/// the write reports an error as on a full disk). `work` answers the child's exit code; the result is
/// that code, or -1 when the child did not exit normally.
inline int RunWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs `work` in a forked child whose address space may not grow past `limitBytes`, as on a machine
/// with that much memory; answers as RunWithFileSizeLimit.
inline int RunWithMemoryLimit(rlim_t limitBytes, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_AS, &limit);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hexpeek::test
