// Whether two looks at files are at one file: the same device and inode, whatever its names.
#pragma once

#include <sys/stat.h>

namespace hexpeek {

/// Whether `a` and `b` are the status of one file: the same device and inode.
[[nodiscard]] inline bool SameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace hexpeek
