// The old bytes of a file written in place, kept on disk until the write is done, put back after a failure or a kill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "journalformat.h"

namespace hexpeek {

/// A journal of a write in place (its layout: journalformat.h). Before the target is touched, its
/// old bytes are copied into a journal file in the user's state folder (StateFolder()), with the
/// target's name and identity and a checksum of each old block, and flushed to the disk; the journal
/// is locked for as long as the write runs. Each block of new content is noted in the journal
/// (NoteNewBlocks) before it is written, so that after a kill the next start can tell, for every
/// block of the target, whether it is old, new or neither, and put the old bytes back only over a
/// file in a state the write could have left (RecoverInterruptedWrites). After a failed write Restore
/// puts the old bytes back at once; once the write is on the disk, Discard removes the journal. A
/// journal appears under its final name only once it is whole.
///
/// Disk: the target's old size, plus 32 bytes a block (8 KiB a MiB) of new content, while the write
/// runs.
class RollbackJournal {
public:
    /// Copies the first `size` bytes of `fd` (the target, open for reading and writing, at `path`,
    /// absolute, the system's encoding, links resolved) into a new journal in `folder` (ending in "/";
    /// made 0700 where missing). Throws std::system_error with the errno when no journal can be made
    /// (no state folder, a full disk, a size limit, a name too long): the write must then not go on.
    RollbackJournal(int fd, const std::string& path, std::uint64_t size, const std::string& folder);
    /// Closes the journal. Unless Discard or a successful Restore removed it, it stays for the next
    /// start; the old bytes are not put back here.
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    /// Notes the new content `bytes` about to be written at `at` (a multiple of the block size):
    /// whole blocks, but for the last block of the new content, which may be shorter. Throws
    /// std::system_error with the errno when the notes cannot be written; the blocks must then not
    /// be written.
    void NoteNewBlocks(std::uint64_t at, std::string_view bytes);

    /// Puts the old bytes back into `fd` (the target), cuts it to its old size, flushes it, and
    /// removes the journal. False when that failed: the journal then stays, for the next start.
    bool Restore(int fd) noexcept;

    /// The new content is on the disk: the journal goes.
    void Discard() noexcept;

    /// The journal's name, once it has one.
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }

private:
    void WriteHead(int target, const std::string& path, std::uint64_t size);

    std::string path_;  ///< the journal's name, once it has one
    int fd_ = -1;       ///< the journal, open and locked
    std::uint64_t oldAt_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t notesAt_ = 0;  ///< where the next note goes
    std::vector<char> notes_;    ///< room for the notes of one NoteNewBlocks
};

/// Copies `length` bytes of `from` at `fromAt` to `to` at `toAt`, a MiB at a time. False with the
/// errno in `error` when a read or a write fails (EIO for a source shorter than it said).
bool CopyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t length, int& error) noexcept;

/// The one way a journal is undone, at once or at the next start: copies the `size` old bytes at
/// `oldAt` of `journal` back into `target`, cuts it to that size and flushes it. False with the errno
/// in `error` when a step fails; the target may then be part old, part new.
bool PutOldBytesBack(int journal, std::uint64_t oldAt, std::uint64_t size, int target, int& error) noexcept;

}  // namespace hexpeek
