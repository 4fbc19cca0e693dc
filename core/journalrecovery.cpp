// The checks a journal passes before a byte is written, the block-by-block test of its target, and the put-back.
#include "journalrecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "fdreader.h"
#include "journalformat.h"
#include "rollbackjournal.h"
#include "temporaryrecord.h"
#include "uniquename.h"

namespace hexpeek {
namespace {

using journal::kBlockBytes;

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;  // a multiple of the block size

/// A journal read and checked whole: its header and name, where its old bytes lie, the checksum of
/// each old block, and the notes of the new blocks that reached the journal, in file order.
struct CheckedJournal {
    journal::Header header;
    std::string name;
    std::uint64_t oldAt = 0;
    std::vector<std::uint64_t> oldChecksums;
    std::vector<journal::Note> notes;
};

bool ReadAt(int fd, std::string& bytes, std::size_t length, std::uint64_t at)
{
    bytes.resize(length);
    int error = 0;
    return ReadFullyAt(fd, bytes.data(), length, at, error) == length;
}

/// Reads and checks the journal `fd`: false, with nothing of it trusted, when its header, its length
/// or any checksum of its old part is not as the writer left it.
bool CheckJournal(int fd, CheckedJournal& journal)
{
    struct stat info {};
    std::string bytes;
    if (fstat(fd, &info) != 0 || !ReadAt(fd, bytes, journal::kHeaderBytes, 0) ||
        !journal::DecodeHeader(bytes.data(), journal.header)) {
        return false;
    }
    const std::string head = bytes;
    if (!ReadAt(fd, journal.name, journal.header.nameLength, journal::kHeaderBytes) ||
        !journal::HeaderChecksumHolds(head.data(), journal.name) || journal.name.front() != '/') {
        journal.name.clear();
        return false;
    }
    // The lengths first, in arithmetic that cannot wrap: a header claiming 2^62 old bytes, or a body
    // cut short, is refused before a byte of it is read.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t oldSize = journal.header.oldSize;
    journal.oldAt = journal::kHeaderBytes + journal.header.nameLength;
    if (oldSize > size || journal.oldAt > size - oldSize) {
        return false;
    }
    const std::uint64_t blocks = journal::BlocksOf(oldSize);
    const std::uint64_t tableAt = journal.oldAt + oldSize;
    if ((size - tableAt) / 8 < blocks + 1) {
        return false;
    }
    std::string table;
    if (!ReadAt(fd, table, static_cast<std::size_t>(8 * (blocks + 1)), tableAt) ||
        journal::Get64(&table[8 * blocks]) != Checksum64(std::string_view(table).substr(0, 8 * blocks), oldSize)) {
        return false;
    }
    journal.oldChecksums.resize(static_cast<std::size_t>(blocks));
    std::string piece;
    for (std::uint64_t block = 0; block < blocks; block += kPieceBytes / kBlockBytes) {
        const std::uint64_t at = block * kBlockBytes;
        if (!ReadAt(fd, piece, static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, oldSize - at)),
                    journal.oldAt + at)) {
            return false;
        }
        for (std::size_t offset = 0; offset < piece.size(); offset += kBlockBytes) {
            const std::uint64_t index = block + offset / kBlockBytes;
            journal.oldChecksums[index] = journal::Get64(&table[8 * index]);
            const std::string_view old = std::string_view(piece).substr(offset, kBlockBytes);
            if (journal::BlockChecksum(old, index) != journal.oldChecksums[index]) {
                return false;
            }
        }
    }
    // The notes, up to the first one that is not whole or out of order: the kill came there.
    std::uint64_t at = tableAt + 8 * (blocks + 1);
    for (; size - at >= journal::kNoteBytes; at += journal::kNoteBytes) {
        journal::Note note;
        if (!ReadAt(fd, piece, journal::kNoteBytes, at) || !journal::DecodeNote(piece.data(), note) ||
            note.block != journal.notes.size() ||
            (!journal.notes.empty() && journal.notes.back().length != kBlockBytes)) {
            break;
        }
        journal.notes.push_back(note);
    }
    return true;
}

/// Whether a file system with the device number `device` is mounted now.
bool IsMounted(std::uint64_t device)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (fields >> id >> parent >> numbers && numbers == wanted) {
            return true;
        }
    }
    return !mounts.is_open();  // where the system cannot tell, it is taken as mounted
}

bool SameIdentity(const journal::Identity& was, const journal::Identity& now)
{
    return was.device == now.device && was.inode == now.inode &&
           (!was.birthKnown || !now.birthKnown ||
            (was.birthSeconds == now.birthSeconds && was.birthNanoseconds == now.birthNanoseconds));
}

/// What the kill left of the target: not a state the write could have left, its old bytes whole (the
/// write never reached it), or a state the write passed through.
enum class Left {
    Neither,
    Old,
    OldOrNew
};

/// Which state the target `fd` is in: a state the write could have left has each of its blocks old or
/// new, the new ones before the old, and a size the write passed through.
Left LeftByTheWrite(int fd, const CheckedJournal& journal)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return Left::Neither;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t oldSize = journal.header.oldSize;
    // The write only lengthens the file, block by block, until its last step cuts it to the new size.
    bool sizeHolds = size == oldSize;
    for (std::size_t i = 0; i < journal.notes.size() && !sizeHolds; ++i) {
        const std::uint64_t end = i * std::uint64_t{kBlockBytes} + journal.notes[i].length;
        sizeHolds = end == size && (size >= oldSize || i + 1 == journal.notes.size());
    }
    if (!sizeHolds) {
        return Left::Neither;
    }
    bool pastTheNew = false;
    bool allOld = size == oldSize;
    std::string piece;
    for (std::uint64_t at = 0; at < size; at += kPieceBytes) {
        if (!ReadAt(fd, piece, static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - at)), at)) {
            return Left::Neither;
        }
        for (std::size_t offset = 0; offset < piece.size(); offset += kBlockBytes) {
            const std::uint64_t block = (at + offset) / kBlockBytes;
            const std::string_view bytes = std::string_view(piece).substr(offset, kBlockBytes);
            const std::uint64_t checksum = journal::BlockChecksum(bytes, block);
            const bool isOld = block < journal.oldChecksums.size() &&
                               bytes.size() == std::min<std::uint64_t>(kBlockBytes, oldSize - block * kBlockBytes) &&
                               checksum == journal.oldChecksums[block];
            const bool isNew = block < journal.notes.size() && bytes.size() == journal.notes[block].length &&
                               checksum == journal.notes[block].checksum;
            if ((!isOld && !isNew) || (isNew && !isOld && pastTheNew)) {
                return Left::Neither;
            }
            pastTheNew = pastTheNew || !isNew;
            allOld = allOld && isOld;
        }
    }
    return allOld ? Left::Old : Left::OldOrNew;
}

/// Copies the journal's old bytes into a file of their own beside it, named after the target, so that
/// they are not lost when they cannot go back, and answers its name. Throws std::system_error with
/// the errno of the step that failed; nothing of the copy is left then.
std::string KeepOldBytes(int fd, const std::string& folder, const CheckedJournal& journal)
{
    const std::string base = journal.name.substr(journal.name.rfind('/') + 1);
    std::string kept;
    const int out = CreateUniqueFile(AT_FDCWD, folder + base.substr(0, 200) + ".", journal::kKeptSuffix, 8, kept);
    if (out < 0) {
        throw std::system_error(errno, std::generic_category());
    }
    int error = 0;
    if (!CopyRange(fd, journal.oldAt, out, 0, journal.header.oldSize, error) || (fsync(out) != 0 && (error = errno))) {
        close(out);
        unlink(kept.c_str());
        throw std::system_error(error, std::generic_category());
    }
    close(out);
    return kept;
}

/// Renames a journal that failed its checks so that no later start applies it, and answers its new
/// name (the old one when even that failed: it is then said again at the next start).
std::string SetAside(const std::string& path)
{
    const std::string aside =
        path.substr(0, path.size() - journal::kSuffix.size()) + std::string(journal::kDamagedSuffix);
    return renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0 ? aside : path;
}

/// Does with the journal `fd` at `path` what its state calls for; false when it is to be removed
/// without a word (its target gone or another file now), true with `done` filled otherwise.
bool Recover(int fd, const std::string& path, const std::string& folder, RecoveredWrite& done)
{
    CheckedJournal journal;
    const bool whole = CheckJournal(fd, journal);
    done.target = journal.name;
    if (!whole) {
        done.outcome = RecoveredWrite::Outcome::Damaged;
        done.kept = SetAside(path);
        return true;
    }
    const int target = open(journal.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    journal::Identity now;
    const bool opened = target >= 0;
    const int openError = errno;
    const bool same = opened && journal::IdentityOf(target, now) && SameIdentity(journal.header.target, now);
    if (!same) {
        if (opened) {
            close(target);
        }
        // Not there, or another file: on a file system that is not mounted now, it may come back.
        if (!IsMounted(journal.header.target.device)) {
            done.outcome = RecoveredWrite::Outcome::Waiting;
            done.error = ENODEV;
            return true;
        }
        if (opened || openError == ENOENT || openError == ENOTDIR || openError == ELOOP) {
            return false;
        }
        done.outcome = RecoveredWrite::Outcome::Waiting;  // a read-only mount, a permission
        done.error = openError;
        return true;
    }
    struct stat info {};
    const bool regular = fstat(target, &info) == 0 && S_ISREG(info.st_mode);
    const Left left = regular ? LeftByTheWrite(target, journal) : Left::Neither;
    if (left != Left::Neither) {
        // A file the write never reached is as it was: nothing to write back.
        int error = 0;
        const bool back =
            left == Left::Old || PutOldBytesBack(fd, journal.oldAt, journal.header.oldSize, target, error);
        close(target);
        done.outcome = back ? RecoveredWrite::Outcome::PutBack : RecoveredWrite::Outcome::Waiting;
        done.error = error;
        return true;
    }
    close(target);
    try {
        done.kept = KeepOldBytes(fd, folder, journal);
        done.outcome = RecoveredWrite::Outcome::KeptAside;
    } catch (const std::system_error& failure) {
        done.outcome = RecoveredWrite::Outcome::Waiting;
        done.error = failure.code().value();
    }
    return true;
}

}  // namespace

std::vector<RecoveredWrite> RecoverInterruptedWrites(const std::string& folder)
{
    std::vector<RecoveredWrite> report;
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (dir == nullptr) {
        return report;
    }
    bool changed = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        const bool finished = name.ends_with(journal::kSuffix);
        const bool part = name.ends_with(journal::kPartSuffix);
        if (!finished && !part && !name.ends_with(TemporaryRecord::kSuffix)) {
            continue;
        }
        const std::string path = folder + std::string(name);
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        // Only the user's own, and none that a running write still holds.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            changed = true;
            RecoveredWrite done;
            if (part) {
                unlink(path.c_str());  // a journal killed before it was whole: its target was never touched
            } else if (!finished) {
                TemporaryRecord::RemoveRecorded(fd, path);
            } else if (!Recover(fd, path, folder, done)) {
                unlink(path.c_str());
            } else {
                if (done.outcome == RecoveredWrite::Outcome::PutBack ||
                    done.outcome == RecoveredWrite::Outcome::KeptAside) {
                    unlink(path.c_str());
                }
                if (done.outcome == RecoveredWrite::Outcome::Waiting && done.kept.empty()) {
                    done.kept = path;  // waiting: the old bytes are still in the journal itself
                }
                report.push_back(std::move(done));
            }
        }
        close(fd);
    }
    closedir(dir);
    if (changed) {
        SyncFolder(folder);
    }
    return report;
}

}  // namespace hexpeek
