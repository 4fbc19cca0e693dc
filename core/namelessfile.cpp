// O_TMPFILE and its named stand-in, and the link or rename that gives the file its name.
#include "namelessfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "uniquename.h"

namespace hexpeek {

NewFile CreateNewFile(const NewFilePlace& place)
{
    NewFile made;
    // Without O_EXCL, which would forbid ever linking the file, so NameNewFile can still give it a
    // name.
    made.fd = openat(place.folder, place.here.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (made.fd < 0) {
        // Any other error, such as ENOSPC, ends the attempt here; EISDIR is how a kernel that does
        // not know O_TMPFILE answers.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw std::system_error(errno, std::generic_category());
        }
        made.fd = CreateUniqueFile(place.folder, place.prefix, place.standInSuffix, place.length, made.standIn);
        if (made.fd < 0) {
            throw std::system_error(errno, std::generic_category());
        }
    }
    // Locked at once: another process's clean-up of files like it takes only unlocked ones.
    flock(made.fd, LOCK_EX);
    // The caller must close `fd`, as NewFile has no destructor; the lock goes with the open file,
    // so naming it does not drop it.
    return made;
}

std::string NameNewFile(const NewFilePlace& place, const NewFile& file)
{
    if (!file.standIn.empty() && place.standInSuffix == place.suffix) {
        return file.standIn;
    }
    // Linking through /proc needs no privilege, unlike AT_EMPTY_PATH, but /proc must be mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    const std::string name =
        TakeUniqueName(place.prefix, place.suffix, place.length, [&](const std::string& candidate) {
            // Either call fails with EEXIST on a taken name, leaving the file already there
            // untouched.
            return file.standIn.empty()
                       ? linkat(AT_FDCWD, self.c_str(), place.folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
                       : renameat2(place.folder, file.standIn.c_str(), place.folder, candidate.c_str(),
                                   RENAME_NOREPLACE) == 0;
        });
    if (name.empty()) {
        throw std::system_error(errno, std::generic_category());
    }
    return name;
}

}  // namespace hexpeek
