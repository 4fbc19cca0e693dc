// Runs a piece of a test in a child process with an ext4 file system of its own, on a loop device.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "smalltmpfs.h"

namespace hexpeek::test {

/// Runs `work` in a forked child that sees a new ext4 file system of `sizeBytes` at `folder` (an
/// existing folder), made in an image file beside it and loop-mounted in a mount namespace of the
/// child's own: ext4 gives a deleted file's inode number to the next file made, as tmpfs does not
/// always. Answers the child's exit code, kNoPrivateMount when the system refuses the mount (not
/// root, no loop devices, no mkfs.ext4), or -1 when the child did not exit normally.
inline int RunWithLoopExt4(const std::string& folder, std::uint64_t sizeBytes, const std::function<int()>& work)
{
    const std::string image = folder + ".ext4";
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kNoPrivateMount);
        }
        const std::string make = "truncate -s " + std::to_string(sizeBytes) + " '" + image + "' && mkfs.ext4 -q -F '" +
                                 image + "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + folder +
                                 "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            unlink(image.c_str());
            _exit(kNoPrivateMount);
        }
        const int code = work();
        umount2(folder.c_str(), MNT_DETACH);
        unlink(image.c_str());
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    unlink(image.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hexpeek::test
