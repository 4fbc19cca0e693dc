// Runs a piece of a test in a child process under a resource limit: files that may not grow, as on a full disk, or
// little memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace hexpeek::test {

/// Runs `work` in a forked child after `limit` has set the child's limits; answers the child's exit
/// code, which `work` answers, or -1 when the child did not exit normally (or could not be made).
inline int RunLimited(const std::function<void()>& limit, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        limit();
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs `work` in a forked child where writing a file past `limitBytes` fails (SIGXFSZ ignored, so
/// the write reports an error as on a full disk); answers as RunLimited.
inline int RunWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& work)
{
    return RunLimited(
        [limitBytes] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{limitBytes, limitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        work);
}

/// Runs `work` in a forked child whose address space may not grow past `limitBytes`, as on a machine
/// with that much memory; answers as RunLimited.
inline int RunWithMemoryLimit(rlim_t limitBytes, const std::function<int()>& work)
{
    return RunLimited(
        [limitBytes] {
            const rlimit limit{limitBytes, limitBytes};
            setrlimit(RLIMIT_AS, &limit);
        },
        work);
}

}  // namespace hexpeek::test
