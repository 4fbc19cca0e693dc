// Writing a journal: the header, the old bytes with their block table, and the notes of new blocks.
#include "rollbackjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "fdreader.h"
#include "fdwriter.h"
#include "namelessfile.h"
#include "settingslocation.h"
#include "uniquename.h"

namespace hexpeek {
namespace {

using journal::kBlockBytes;

constexpr std::size_t kCopyBytes = std::size_t{1} << 20;  // a multiple of the block size

[[noreturn]] void Fail(int error) { throw std::system_error(error, std::generic_category()); }

void WriteAt(int fd, const void* bytes, std::size_t length, std::uint64_t at)
{
    int error = 0;
    if (!WriteFullyAt(fd, bytes, length, at, error)) {
        Fail(error);
    }
}

}  // namespace

bool CopyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t length, int& error) noexcept
{
    std::vector<char> buffer;
    try {
        buffer.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(length, 1), kCopyBytes)));
    } catch (...) {
        error = ENOMEM;
        return false;
    }
    for (std::uint64_t done = 0; done < length;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
        if (ReadFullyAt(from, buffer.data(), piece, fromAt + done, error) != piece) {
            error = error != 0 ? error : EIO;  // shorter than it said
            return false;
        }
        if (!WriteFullyAt(to, buffer.data(), piece, toAt + done, error)) {
            return false;
        }
        done += piece;
    }
    return true;
}

bool PutOldBytesBack(int journal, std::uint64_t oldAt, std::uint64_t size, int target, int& error) noexcept
{
    if (!CopyRange(journal, oldAt, target, 0, size, error)) {
        return false;
    }
    if (ftruncate(target, static_cast<off_t>(size)) != 0 || fsync(target) != 0) {
        error = errno;
        return false;
    }
    return true;
}

RollbackJournal::RollbackJournal(int fd, const std::string& path, std::uint64_t size, const std::string& folder)
    : size_(size)
{
    if (path.empty() || path.size() > journal::kMaxNameBytes) {
        Fail(ENAMETOOLONG);
    }
    if (folder.empty() || !MakeFolders(folder)) {
        Fail(folder.empty() ? ENOENT : errno);
    }
    // Made nameless and named only once whole and on the disk: a journal found after a kill is never
    // a part of one. Where nameless files cannot be made, a ".part" name stands in until then.
    const NewFilePlace place{AT_FDCWD, folder, folder, std::string(journal::kSuffix), std::string(journal::kPartSuffix),
                             16};
    const NewFile made = CreateNewFile(place);
    fd_ = made.fd;
    try {
        WriteHead(fd, path, size);
        path_ = NameNewFile(place, made);
    } catch (...) {
        // A journal that cannot be made whole and named is given up with its ".part" name.
        if (!made.standIn.empty()) {
            unlink(made.standIn.c_str());
        }
        close(fd_);
        fd_ = -1;
        throw;
    }
    SyncFolder(folder);
}

void RollbackJournal::WriteHead(int target, const std::string& path, std::uint64_t size)
{
    journal::Header header;
    if (!journal::IdentityOf(target, header.target)) {
        Fail(errno);
    }
    header.oldSize = size;
    const std::string head = journal::EncodeHeader(header, path);
    WriteAt(fd_, head.data(), head.size(), 0);
    oldAt_ = head.size();

    // The old bytes, and the checksum of each of their blocks as they pass.
    std::string table(8 * journal::BlocksOf(size), '\0');
    std::vector<char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(size, 1), kCopyBytes)));
    for (std::uint64_t done = 0; done < size;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
        int error = 0;
        if (ReadFullyAt(target, buffer.data(), piece, done, error) != piece) {
            Fail(error != 0 ? error : EIO);  // shorter than its size said: it changed under the save
        }
        WriteAt(fd_, buffer.data(), piece, oldAt_ + done);
        for (std::size_t at = 0; at < piece; at += kBlockBytes) {
            const std::uint64_t block = (done + at) / kBlockBytes;
            const std::string_view bytes(buffer.data() + at, std::min<std::size_t>(kBlockBytes, piece - at));
            journal::Put64(&table[8 * block], journal::BlockChecksum(bytes, block));
        }
        done += piece;
    }
    table.resize(table.size() + 8);
    journal::Put64(&table[table.size() - 8], Checksum64(std::string_view(table).substr(0, table.size() - 8), size));
    WriteAt(fd_, table.data(), table.size(), oldAt_ + size);
    notesAt_ = oldAt_ + size + table.size();
    if (fsync(fd_) != 0) {
        Fail(errno);
    }
}

RollbackJournal::~RollbackJournal()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

void RollbackJournal::NoteNewBlocks(std::uint64_t at, std::string_view bytes)
{
    if (fd_ < 0 || at % kBlockBytes != 0) {
        Fail(EINVAL);
    }
    notes_.resize(journal::BlocksOf(bytes.size()) * journal::kNoteBytes);
    char* note = notes_.data();
    for (std::size_t offset = 0; offset < bytes.size(); offset += kBlockBytes, note += journal::kNoteBytes) {
        const std::uint64_t block = (at + offset) / kBlockBytes;
        const std::string_view piece = bytes.substr(offset, kBlockBytes);
        journal::EncodeNote({block, static_cast<std::uint32_t>(piece.size()), journal::BlockChecksum(piece, block)},
                            note);
    }
    // Not flushed: after a kill the system holds the notes and the blocks alike; after a power loss a
    // block whose note was lost reads as neither old nor new, and the file is then left as it is with
    // its old bytes kept aside, never overwritten on a guess.
    WriteAt(fd_, notes_.data(), notes_.size(), notesAt_);
    notesAt_ += notes_.size();
}

bool RollbackJournal::Restore(int fd) noexcept
{
    int error = 0;
    if (fd_ < 0 || !PutOldBytesBack(fd_, oldAt_, size_, fd, error)) {
        return false;  // the journal stays, named, for the next start
    }
    Discard();
    return true;
}

void RollbackJournal::Discard() noexcept
{
    if (fd_ < 0) {
        return;
    }
    unlink(path_.c_str());
    SyncFolder(path_.substr(0, path_.rfind('/') + 1));
    close(fd_);
    fd_ = -1;
}

}  // namespace hexpeek
