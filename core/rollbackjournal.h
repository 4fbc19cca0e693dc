// The old bytes of a file written in place, kept on disk until the write is done, put back after a failure or a kill.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace hexpeek {

/// A journal of a write in place: before the target is touched, its old bytes are copied into a
/// journal file in the user's state folder (StateFolder()), with the target's name, identity and
/// size, and flushed to the disk; the journal is locked for as long as the write runs. After a
/// failed write Restore puts the old bytes back at once; after a kill, RecoverInterruptedWrites, run
/// at the program's next start, puts them back from the journal; once the write is on the disk,
/// Discard removes it. A journal appears under its final name only once it is whole, so a journal
/// found is always one that can be trusted.
///
/// Disk: as much as the target's old size, in the state folder, while the write runs.
class RollbackJournal {
public:
    /// Copies the first `size` bytes of `fd` (the target, open for reading and writing, at `path`,
    /// the system's encoding, links resolved; `identity` its fstat) into a new journal in `folder`
    /// (ending in "/"; made 0700 where missing). Throws std::system_error with the errno when no
    /// journal can be made (no state folder, a full disk, a size limit): the write must then not go on
    /// unprotected.
    RollbackJournal(int fd, const std::string& path, const struct stat& identity, std::uint64_t size,
                    const std::string& folder);
    /// Removes the journal unless Discard or a successful Restore did; the old bytes are not put back
    /// here (the journal file stays for the next start when Restore failed).
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    /// Puts the old bytes back into `fd` (the target), cuts it to its old size, flushes it, and
    /// removes the journal. False when that failed: the journal then stays, for the next start.
    bool Restore(int fd) noexcept;

    /// The new content is on the disk: the journal goes.
    void Discard() noexcept;

private:
    std::string path_;  ///< the journal's name, once it has one
    int fd_ = -1;       ///< the journal, open and locked
    std::uint64_t headerBytes_ = 0;
    std::uint64_t size_ = 0;
};

/// Puts back the old bytes of every write in place that a killed run left unfinished, from the
/// journals in `folder` (the user's state folder by default), and removes them; a journal whose
/// target is gone or is another file now is removed without a write. Journals still locked (a write
/// running in another process) are left alone. Answers the number of journals done with (put back,
/// or removed as stale); one that could not be put back stays for the next start.
int RecoverInterruptedWrites(const std::string& folder);

}  // namespace hexpeek
