// Following a path's symbolic links, every one of them under the protected-symlinks rule.
#pragma once

#include <sys/stat.h>

#include <string>

namespace hexpeek {

/// `path` (the system's encoding) with every symbolic link it passes through followed, in any part
/// of it, the last included, and "." and ".." taken as the links left them; a last part that does
/// not exist yet is kept as it is (a file about to be made). A relative path stays relative to the
/// current folder. A last part that is one of the system's links to an open file (in /proc, as
/// /dev/stdin and /dev/fd/N lead to) is kept as it is: its text names a pipe or a socket, not a path,
/// and only the system opens it.
///
/// Every link met must be one the protected-symlinks rule lets this user follow, whatever the
/// machine's setting: a link in a folder that is sticky and writable by all is followed only when
/// it belongs to this user or to that folder's owner. Otherwise another user could plant a link in a
/// shared folder (/tmp/sub → /root) and have this user's save or load work on a file of that
/// user's choosing, however harmless the rest of the path looks.
///
/// Throws std::system_error: LinkRefused (EACCES) for a link the rule refuses, ELOOP after 40 links, and the
/// errno of a look that fails (ENOTDIR for a file in the middle of the path; ENOENT for a missing
/// folder before the last part).
[[nodiscard]] std::string FollowProtectedLinks(const std::string& path);

/// Opens the folder `folder` (a path FollowProtectedLinks gave: links resolved; empty or "." for the
/// current folder) for reading, following no link on the way, so that what was checked is what is
/// used: a part swapped for a link since the check makes the open fail (ELOOP or ENOTDIR), however
/// the machine's own link rules are set. Answers the descriptor; throws std::system_error with the
/// errno.
[[nodiscard]] int OpenFolderFollowingNoLink(const std::string& folder);

/// Opens `path` from the folder `at` (a descriptor, or AT_FDCWD) with the open flags `flags`, following
/// no link in any part of it, the last included: a link anywhere makes the open fail (ELOOP, or
/// ENOTDIR where the fallback meets it mid-way), with O_PATH | O_NOFOLLOW the link itself is opened.
/// On kernels without openat2 the parts are opened one at a time with O_NOFOLLOW. Answers the
/// descriptor; throws std::system_error with the errno.
[[nodiscard]] int OpenFollowingNoLink(int at, const std::string& path, int flags);

/// Whether `path` is one of the system's links to a process's open file: a link in /proc (procfs),
/// where nobody can plant one.
[[nodiscard]] bool IsSystemFileLink(const std::string& path) noexcept;

/// Whether a folder of this status is one whose links the protected-symlinks rule guards: sticky and
/// writable by all.
[[nodiscard]] bool IsSharedFolder(const struct stat& folder) noexcept;

/// Whether an entry of this status in `folder`, a shared one, belongs to someone the rule trusts:
/// this user or the folder's owner. Only they (and root) may replace an entry of theirs there.
[[nodiscard]] bool IsTrustedIn(const struct stat& entry, const struct stat& folder) noexcept;

}  // namespace hexpeek
