// Runs a piece of a test in a child process with a tmpfs of its own, small enough to fill up.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace hexpeek::test {

/// The exit code of a child that could not mount its own tmpfs.
inline constexpr int kNoPrivateMount = 77;

/// Runs `work` in a forked child that sees a fresh tmpfs of `sizeBytes` at `folder` (an existing
/// folder), in a mount namespace of its own, so that nobody else sees it and it goes with the child.
/// Root gets the namespace directly; a normal user through a user namespace. Answers the child's exit
/// code, kNoPrivateMount when the system refuses both, or -1 when the child did not exit normally.
inline int RunWithSmallTmpfs(const std::string& folder, std::uint64_t sizeBytes, const std::function<int()>& work)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                _exit(kNoPrivateMount);
            }
            auto put = [](const char* file, const std::string& text) {
                const int fd = open(file, O_WRONLY | O_CLOEXEC);
                const bool done = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) {
                    close(fd);
                }
                return done;
            };
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                _exit(kNoPrivateMount);
            }
        }
        const std::string options = "size=" + std::to_string(sizeBytes);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("hexpeek-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            _exit(kNoPrivateMount);
        }
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hexpeek::test
