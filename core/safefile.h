// Writing a file so that it ends up whole or as it was: a temporary file and a rename, or in place.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filefailure.h"
#include "namelessfile.h"
#include "rollbackjournal.h"
#include "temporaryrecord.h"

namespace hexpeek {

/// Writes a new content for `target` so that the file ends up either with every new byte or exactly
/// as it was, whatever happens (a full disk, a size limit, a kill), and is still the same file: its
/// owner, group, permission bits and other names stay.
///
/// Where it can, it writes a temporary file ".<name>.hexpeek-XXXXXX" beside the target, flushes it
/// and renames it over the target. Where a rename would fail or change the file's identity, it
/// writes the target in place instead, with its old bytes first kept in a RollbackJournal in the
/// user's state folder: a failed write puts them back at once, and after a kill the program's next
/// start does (RecoverInterruptedWrites). In place, the new content reaches the file in whole
/// blocks, each noted in the journal first, so that the next start can tell what the kill left.
/// Where no journal can be made (no state folder, a full disk there, a target this user may write
/// but not read), the write in place is refused before the file is touched (Unprotected): a kill
/// would otherwise leave it a mixture for good. In place it writes when:
/// - the folder cannot take a new file, though the target may be written;
/// - the target has more than one name (hard links);
/// - the target belongs to another user (in a sticky shared folder the rename is refused; root could
///   rename, but the owner would change), or to a group the new file cannot be given;
/// - the rename is refused when the time comes.
///
/// A symbolic link anywhere in the path is followed only where the system's protected-symlinks rule
/// lets this user follow it, whatever the machine's setting (FollowProtectedLinks): in a folder that
/// is sticky and writable by all, only a link owned by this user or by the folder's owner. Another is
/// refused as Create, and nothing changes.
///
/// A temporary file has no name until Commit, where the file system allows (a kill leaves nothing),
/// and is locked while it is written. While it has a name, a TemporaryRecord in the state folder says
/// so: one left by a killed save is removed at the program's next start; a named one left by a killed
/// save of the same target, owned by this user and no longer locked, is removed by the next save too.
class SafeFile {
public:
    /// Prepares the write. `target` is a code page 932 name. Throws FileFailure{Create} when the name
    /// holds a control character or has no system form, when the target may not be written (an existing file without
    /// write access for this user, not a regular file, a link this user may not follow), or a missing target's folder
    /// cannot take a file; FileFailure{Unprotected} when it would be written in place with no journal
    /// to be had, the errno saying why.
    explicit SafeFile(const std::string& target);
    /// As above for a name already in the system's encoding, which may have no code page 932 form.
    struct SystemPath {
        std::string path;
    };
    explicit SafeFile(SystemPath target);
    /// Abandons the write unless Commit went through: the temporary file is removed, or the old bytes
    /// are put back in place.
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    /// Appends `bytes`; throws FileFailure{Write} when they cannot all be written.
    void Write(std::string_view bytes);

    /// Lengthens a temporary file's new content by `length` zero bytes, counted as written (Write
    /// goes on after them), and answers the offset where they begin in Descriptor(), for the caller
    /// to fill through a mapping before Commit. Throws FileFailure{Write} when the file cannot be
    /// made that long, and for a write in place, whose old bytes a mapping would overwrite unkept.
    std::uint64_t Extend(std::uint64_t length);
    /// Takes back the last `length` bytes counted as written (an Extend whose mapping was refused).
    /// Throws FileFailure{Write} as Extend.
    void Retract(std::uint64_t length);
    /// The descriptor of the file being written (the temporary file, or the target in place).
    [[nodiscard]] int Descriptor() const noexcept { return fd_; }

    /// Makes the new content the target's, flushed to the disk; throws FileFailure{Write}, and the target
    /// is then as it was.
    void Commit();

    /// Whether the write goes straight into the target (for tests and messages).
    [[nodiscard]] bool InPlace() const noexcept { return inPlace_; }

private:
    void Open(std::string path);
    void OpenInPlace(const struct stat& info);
    // Makes the new file beside the target, with `mode`, and the owner and group of `existing` when
    // given. Throws FileFailure{Create}: no new file can be had here, or not as the old one's.
    void OpenTemporary(const struct stat* existing, mode_t mode);
    void TakeOwnerAndMode(const struct stat* existing, mode_t mode);
    void DropTemporary() noexcept;
    void SwitchToInPlace();
    void WriteInPlace(std::string_view bytes);
    void PutBlocks(std::string_view blocks);
    void RestoreInPlace() noexcept;
    void NameTemporary();
    void Record(const std::string& path);

    std::string target_;           ///< the file written, links resolved, system encoding
    std::string folder_;           ///< its folder, with a trailing "/" (or empty for the current folder)
    std::string name_;             ///< its name in that folder
    int folderFd_ = -1;            ///< that folder, opened once: every step after the check goes through it
    std::string temporary_;        ///< the temporary file's name in the folder; empty while it has none
    NewFilePlace temporaryPlace_;  ///< where the temporary file is made and the name it takes
    int fd_ = -1;
    bool inPlace_ = false;
    bool committed_ = false;
    std::uint64_t written_ = 0;               ///< bytes written so far
    std::optional<RollbackJournal> journal_;  ///< in place: the old bytes on the disk
    std::string pending_;                     ///< in place: the new bytes of a block not yet whole
    std::uint64_t flushed_ = 0;               ///< in place: bytes that reached the file, whole blocks
    std::optional<TemporaryRecord> record_;   ///< while the temporary file has a name
};

}  // namespace hexpeek
