// New names for files the program makes beside others (temporary files, journals, kept old bytes), taken and made to
// last.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace hexpeek {

/// `length` random characters from A-Z, a-z and 0-9, from the system's random source (a clock-based
/// stand-in where it has none: names still differ between tries, and every caller makes its file
/// with a call that never replaces an existing name, retrying on EEXIST).
[[nodiscard]] std::string UniqueName(std::size_t length = 16);

/// The one loop by which a new name is taken: calls `make` with `prefix` + UniqueName(`length`) +
/// `suffix` until it succeeds (a create with O_EXCL, a link, a rename that never replaces), trying
/// a new name while it fails with EEXIST, up to 100 names. Answers the name made, or empty with the
/// errno of the last try (EEXIST after 100).
[[nodiscard]] std::string TakeUniqueName(std::string_view prefix, std::string_view suffix, std::size_t length,
                                         const std::function<bool(const std::string& name)>& make);

/// Makes a new file of this user's alone (0600), open for reading and writing, under a name taken as
/// TakeUniqueName takes it in the folder `folder` (a descriptor, or AT_FDCWD with the folder in
/// `prefix`), no link followed. Answers the descriptor and sets `name`; -1 with errno set otherwise.
[[nodiscard]] int CreateUniqueFile(int folder, std::string_view prefix, std::string_view suffix, std::size_t length,
                                   std::string& name);

/// Makes the entries of the folder `folder` ("" or "." for the current one) last on the disk: a new
/// name, a rename, a removal. A file system that cannot sync folders has nothing more to do.
void SyncFolder(const std::string& folder) noexcept;

}  // namespace hexpeek
