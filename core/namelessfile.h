// New files made without a name where the system can, named only once whole: a kill before leaves nothing.
#pragma once

#include <cstddef>
#include <string>

namespace hexpeek {

/// Where a new file is made and the name it is to take: in the folder `folder` (a descriptor, or
/// AT_FDCWD with the folder's path at the front of `prefix`), whose own path from `folder` is
/// `here` ("." for a descriptor); its name `prefix` + random characters (`length`) + `suffix`.
/// Where no file can be made without a name, it stands under such a name with `standInSuffix`
/// instead of `suffix` until it is named.
struct NewFilePlace {
    int folder = -1;
    std::string here = ".";
    std::string prefix;
    std::string suffix;
    std::string standInSuffix;
    std::size_t length = 16;
};

/// A new file of this user's alone (0600), open for reading and writing, locked (flock, exclusive)
/// before any other process can see it.
struct NewFile {
    int fd = -1;
    /// Its name where it had to be made under one (relative to the place's folder); empty while it
    /// has none.
    std::string standIn;
};

/// Makes the file in `place`: without a name (O_TMPFILE) where the file system can, so that a
/// process killed before the file is whole leaves nothing behind (on tmpfs, no memory held); where
/// it cannot (EOPNOTSUPP, EISDIR or EINVAL: a file system or a kernel without nameless files),
/// under a stand-in name taken as TakeUniqueName takes one. Throws std::system_error with the
/// errno of the make that failed (EACCES, EROFS, ENOSPC, ENAMETOOLONG...); nothing is left then.
[[nodiscard]] NewFile CreateNewFile(const NewFilePlace& place);

/// Gives `file` its name in `place`: links a nameless one under a new name, or renames its stand-in
/// to one without replacing any (a stand-in whose suffix is the name's keeps its name). Answers the
/// name (relative to the place's folder). The folder's entry is not synced here: the caller syncs
/// the folder once it has done all it renames (SyncFolder). Throws std::system_error.
[[nodiscard]] std::string NameNewFile(const NewFilePlace& place, const NewFile& file);

}  // namespace hexpeek
