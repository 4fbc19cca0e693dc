// Runs a piece of a test as another user, in a child process, the way a normal user meets the program.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace hexpeek::test {

/// The unprivileged user and group the tests act as ("nobody" and "nogroup" on Debian).
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

/// Whether this process may act as another user: the tests run as root in CI; as a normal user the
/// cases that need a second user cannot be built, and say so.
inline bool CanActAsAnotherUser() { return geteuid() == 0; }

/// Runs `work` in a forked child whose user and group are `uid` and `gid` (no supplementary groups);
/// answers its exit code, or -1 when it did not exit normally. Exit code 100 means the child could
/// not become that user.
inline int RunAsUser(uid_t uid, gid_t gid, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(100);
        }
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunAsNobody(const std::function<int()>& work) { return RunAsUser(kNobody, kNogroup, work); }

/// The inode number of `path`, 0 when it cannot be looked at.
inline ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace hexpeek::test
