// A temporary file beside the target renamed over it when complete, or an in-place write that can be undone.
#include "safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "fdreader.h"
#include "fdwriter.h"
#include "filename.h"
#include "findfile.h"
#include "linkrefused.h"
#include "pathwalk.h"
#include "samefile.h"
#include "settingslocation.h"
#include "uniquename.h"

namespace hexpeek {
namespace {

constexpr std::string_view kTemporaryMark = ".hexpeek-";
constexpr std::size_t kRandomChars = 6;

[[noreturn]] void Fail(FileFailure::Step step, const std::string& path, int error)
{
    throw FileFailure(step, path, error);
}

/// The process's file creation mask, read without changing it: setting it and back would race with
/// any other thread creating a file meanwhile. 022 where /proc cannot tell.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777U);
        }
    }
    return 022;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// Removes this user's temporary files of `name` in `folder` that no save holds locked any more:
/// what a killed save left behind.
void RemoveStaleTemporaries(int folder, const std::string& name)
{
    const std::string prefix = "." + name + std::string(kTemporaryMark);
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) {
            close(listed);
        }
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName.size() != prefix.size() + kRandomChars || !entryName.starts_with(prefix)) {
            continue;
        }
        const std::string path(entryName);
        struct stat before {};
        if (fstatat(folder, path.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
            before.st_uid != geteuid()) {
            continue;
        }
        const int fd = openat(folder, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat held {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && SameFile(held, before)) {
            unlinkat(folder, path.c_str(), 0);
        }
        close(fd);
    }
    closedir(dir);
}

/// Closes `fd`; EINTR counts as closed, since the descriptor is released whatever close answers.
bool CloseDescriptor(int fd) { return close(fd) == 0 || errno == EINTR; }

/// Reads `size` bytes of `fd` from offset 0 into `bytes`; false on a read error or a short file.
bool ReadAll(int fd, std::uint64_t size, std::string& bytes)
{
    bytes.resize(static_cast<std::size_t>(size));
    int error = 0;
    return ReadFullyAt(fd, bytes.data(), bytes.size(), 0, error) == bytes.size();
}

/// `path` made absolute against the current folder: a journal or a record is read back by a later
/// start, which may run elsewhere.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        throw std::system_error(errno, std::generic_category());
    }
    return std::string(cwd) + "/" + path;
}

}  // namespace

SafeFile::SafeFile(const std::string& target)
{
    std::string path;
    // A control character in a chosen name is refused as the load refuses it: such a name would
    // travel on into the settings file as the last folder.
    if (HasControlCharacters(target) || !SystemName(target, path) || path.empty()) {
        Fail(FileFailure::Step::Create, target, ENOENT);  // no system form
    }
    Open(std::move(path));
}

SafeFile::SafeFile(SystemPath target)
{
    if (target.path.empty()) {
        Fail(FileFailure::Step::Create, target.path, ENOENT);
    }
    Open(std::move(target.path));
}

void SafeFile::Open(std::string path)
{
    // The destructor does not run for a constructor that throws: whatever was made is undone here.
    try {
        try {
            target_ = FollowProtectedLinks(path);
        } catch (const LinkRefused&) {
            throw FileFailure(FileFailure::Step::Create, path, EACCES, FileFailure::Why::PlantedLink);
        } catch (const std::system_error& refused) {
            Fail(FileFailure::Step::Create, path, refused.code().value());
        }
        folder_ = FolderOf(target_);
        name_ = target_.substr(folder_.size());
        // The folder checked is the folder written: every later step goes through this descriptor,
        // never through the path again, which another user could meanwhile turn into a link.
        try {
            folderFd_ = OpenFolderFollowingNoLink(folder_);
        } catch (const std::system_error& refused) {
            Fail(FileFailure::Step::Create, target_, refused.code().value());
        }
        struct stat info {};
        if (fstatat(folderFd_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode)) {
                Fail(FileFailure::Step::Create, target_, ELOOP);  // a link put there since the look
            }
            if (!S_ISREG(info.st_mode)) {
                Fail(FileFailure::Step::Create, target_, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
            }
            // The system's reason is kept: a read-only mount says so, not "permission denied".
            if (faccessat(folderFd_, name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
                Fail(FileFailure::Step::Create, target_, errno);
            }
            // A rename would give the file a new identity: it would drop its other names, and take
            // this user as its owner where root cannot hand it back.
            const bool renameKeepsIdentity = info.st_nlink == 1 && (info.st_uid == geteuid() || geteuid() == 0);
            bool temporary = renameKeepsIdentity;
            if (temporary) {
                try {
                    OpenTemporary(&info, info.st_mode & 07777);
                } catch (const FileFailure&) {
                    temporary = false;  // no new file can be had here, or not as the old one's: in place
                }
            }
            if (!temporary) {
                OpenInPlace(info);
            }
        } else if (errno == ENOENT) {
            OpenTemporary(nullptr, 0666 & ~CurrentUmask());
        } else {
            Fail(FileFailure::Step::Create, target_, errno);
        }
    } catch (...) {
        DropTemporary();
        if (folderFd_ >= 0) {
            close(folderFd_);
            folderFd_ = -1;
        }
        throw;
    }
}

void SafeFile::DropTemporary() noexcept
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlinkat(folderFd_, temporary_.c_str(), 0);
        temporary_.clear();
        record_.reset();
    }
}

void SafeFile::OpenTemporary(const struct stat* existing, mode_t mode)
{
    RemoveStaleTemporaries(folderFd_, name_);
    // The file is made nameless and named only at Commit, just before the rename: a save killed
    // before then leaves nothing behind (on tmpfs, no memory held until a later save). Where the
    // file system cannot make nameless files, it stands under its temporary name from the start.
    temporaryPlace_ = {folderFd_, ".", "." + name_ + std::string(kTemporaryMark), "", "", kRandomChars};
    // A name too long for the folder to hold is known now, not only when the file is named.
    if (name_.size() + 1 + kTemporaryMark.size() + kRandomChars > NAME_MAX) {
        Fail(FileFailure::Step::Create, target_, ENAMETOOLONG);
    }
    try {
        const NewFile made = CreateNewFile(temporaryPlace_);
        fd_ = made.fd;
        temporary_ = made.standIn;
    } catch (const std::system_error& refused) {
        Fail(FileFailure::Step::Create, target_, refused.code().value());
    }
    if (!temporary_.empty()) {
        Record(folder_ + temporary_);
    }
    try {
        TakeOwnerAndMode(existing, mode);
    } catch (...) {
        DropTemporary();
        throw;
    }
}

void SafeFile::TakeOwnerAndMode(const struct stat* existing, mode_t mode)
{
    if (fchmod(fd_, mode) != 0) {
        Fail(FileFailure::Step::Create, target_, errno);
    }
    if (existing == nullptr) {
        return;
    }
    struct stat made {};
    if (fstat(fd_, &made) != 0) {
        Fail(FileFailure::Step::Create, target_, errno);
    }
    if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
        fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
        // The new file could not take the old one's owner or group: the old one is written in place.
        Fail(FileFailure::Step::Create, target_, errno);
    }
    // fchown may clear the set-id bits; the old file's bits are what it keeps.
    fchmod(fd_, mode);
}

void SafeFile::OpenInPlace(const struct stat& info)
{
    int fd = openat(folderFd_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    const bool readable = fd >= 0;
    if (!readable && errno == EACCES) {
        fd = openat(folderFd_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) {
        Fail(FileFailure::Step::Create, target_, errno);
    }
    fd_ = fd;
    struct stat opened {};
    // Another file put in its place since it was looked at is not the one that was checked.
    if (fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, info)) {
        Fail(FileFailure::Step::Create, target_, EAGAIN);
    }
    inPlace_ = true;
    // The old bytes go into a journal on the disk before the target is touched, so that a failure, or
    // a kill at any moment, leaves them to be put back. Without one the write does not start: a kill
    // would leave the file a mixture of old and new for good.
    if (!readable) {
        Fail(FileFailure::Step::Unprotected, target_, EACCES);  // the old bytes cannot even be read
    }
    try {
        journal_.emplace(fd_, Absolute(target_), static_cast<std::uint64_t>(opened.st_size), StateFolder());
    } catch (const std::system_error& failure) {
        Fail(FileFailure::Step::Unprotected, target_, failure.code().value());
    }
}

void SafeFile::Record(const std::string& path)
{
    try {
        record_.emplace(StateFolder(), Absolute(path), fd_);
    } catch (const std::system_error&) {
        // No current folder to name it by: the next save of the same name removes the file.
    }
}

SafeFile::~SafeFile()
{
    if (!committed_ && inPlace_ && written_ != 0) {
        RestoreInPlace();
    }
    if (journal_ && written_ == 0) {
        journal_->Discard();  // untouched, or put back
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!temporary_.empty()) {
        unlinkat(folderFd_, temporary_.c_str(), 0);
    }
    if (folderFd_ >= 0) {
        close(folderFd_);
    }
}

void SafeFile::Write(std::string_view bytes)
{
    if (fd_ < 0) {
        Fail(FileFailure::Step::Write, target_, EBADF);
    }
    if (inPlace_) {
        WriteInPlace(bytes);
        return;
    }
    written_ += bytes.size();
    FdWriter(fd_, target_).Write(bytes);
}

void SafeFile::WriteInPlace(std::string_view bytes)
{
    // Counted as written before they are, so that a partial write is undone too.
    written_ += bytes.size();
    // Only whole blocks reach the file before Commit, each noted in the journal first: after a kill
    // every block is then wholly old or wholly new, and the next start can tell which.
    constexpr std::size_t kBlock = journal::kBlockBytes;
    if (!pending_.empty()) {
        const std::size_t take = std::min(bytes.size(), kBlock - pending_.size());
        pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (pending_.size() < kBlock) {
            return;
        }
        PutBlocks(pending_);
        pending_.clear();
    }
    const std::size_t whole = bytes.size() / kBlock * kBlock;
    if (whole != 0) {
        PutBlocks(bytes.substr(0, whole));
    }
    pending_.assign(bytes.substr(whole));
}

void SafeFile::PutBlocks(std::string_view blocks)
{
    try {
        journal_->NoteNewBlocks(flushed_, blocks);
    } catch (const std::system_error& failure) {
        Fail(FileFailure::Step::Write, target_, failure.code().value());
    }
    int error = 0;
    if (!WriteFullyAt(fd_, blocks.data(), blocks.size(), flushed_, error)) {
        Fail(FileFailure::Step::Write, target_, error);
    }
    flushed_ += blocks.size();
}

std::uint64_t SafeFile::Extend(std::uint64_t length)
{
    if (fd_ < 0 || inPlace_) {
        Fail(FileFailure::Step::Write, target_, EBADF);
    }
    const std::uint64_t end = written_ + length;
    if (end < written_ || end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        Fail(FileFailure::Step::Write, target_, EFBIG);
    }
    if (ftruncate(fd_, static_cast<off_t>(end)) != 0 || lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) {
        const int error = errno;
        (void)ftruncate(fd_, static_cast<off_t>(written_));
        Fail(FileFailure::Step::Write, target_, error);
    }
    const std::uint64_t at = written_;
    written_ = end;
    return at;
}

void SafeFile::Retract(std::uint64_t length)
{
    if (fd_ < 0 || inPlace_ || length > written_) {
        Fail(FileFailure::Step::Write, target_, EBADF);
    }
    const std::uint64_t end = written_ - length;
    if (ftruncate(fd_, static_cast<off_t>(end)) != 0 || lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) {
        Fail(FileFailure::Step::Write, target_, errno);
    }
    written_ = end;
}

void SafeFile::RestoreInPlace() noexcept
{
    // Where it cannot, the journal stays (written_ still counts) for the program's next start.
    if (journal_ && fd_ >= 0 && journal_->Restore(fd_)) {
        written_ = 0;
    }
}

void SafeFile::SwitchToInPlace()
{
    // The rename was refused after all (another user's file in a sticky folder, a file mounted in
    // place): copy what the temporary file holds into the target itself.
    const int temporary = fd_;
    fd_ = -1;
    struct stat info {};
    if (fstatat(folderFd_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        close(temporary);
        Fail(FileFailure::Step::Write, target_, error);
    }
    try {
        OpenInPlace(info);
    } catch (const FileFailure& error) {
        close(temporary);
        if (error.GetStep() == FileFailure::Step::Unprotected) {
            throw;  // the target is untouched, and the reason is the missing journal
        }
        Fail(FileFailure::Step::Write, error.Name(), error.SystemError());
    }
    std::string bytes;
    const bool read = ReadAll(temporary, written_, bytes);
    close(temporary);
    unlinkat(folderFd_, temporary_.c_str(), 0);
    temporary_.clear();
    record_.reset();
    const std::uint64_t size = written_;
    written_ = 0;
    if (!read) {
        Fail(FileFailure::Step::Write, target_, EIO);
    }
    Write(bytes);
    if (written_ != size) {
        Fail(FileFailure::Step::Write, target_, EIO);
    }
}

void SafeFile::NameTemporary()
{
    if (!temporary_.empty()) {
        return;
    }
    try {
        temporary_ = NameNewFile(temporaryPlace_, {fd_, {}});
    } catch (const std::system_error& refused) {
        Fail(FileFailure::Step::Write, target_, refused.code().value());
    }
    Record(folder_ + temporary_);
}

void SafeFile::Commit()
{
    if (fd_ < 0 || committed_) {
        Fail(FileFailure::Step::Write, target_, EBADF);
    }
    if (!inPlace_) {
        if (fsync(fd_) != 0) {
            Fail(FileFailure::Step::Write, target_, errno);
        }
        NameTemporary();
        if (renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) == 0) {
            temporary_.clear();
            record_.reset();
            committed_ = true;
            const int fd = fd_;
            fd_ = -1;
            CloseDescriptor(fd);
            fsync(folderFd_);  // the rename itself lasts; a file system that cannot sync folders has no more to do
            return;
        }
        if (errno != EPERM && errno != EACCES && errno != EBUSY) {
            Fail(FileFailure::Step::Write, target_, errno);
        }
        SwitchToInPlace();
    }
    if (!pending_.empty()) {
        try {
            PutBlocks(pending_);  // the last block of the new content, shorter than a whole one
        } catch (const FileFailure&) {
            RestoreInPlace();
            throw;
        }
        pending_.clear();
    }
    if (ftruncate(fd_, static_cast<off_t>(written_)) != 0 || fsync(fd_) != 0) {
        const int error = errno;
        RestoreInPlace();
        Fail(FileFailure::Step::Write, target_, error);
    }
    if (journal_) {
        journal_->Discard();
    }
    committed_ = true;
    const int fd = fd_;
    fd_ = -1;
    // Every byte is on the disk already: what close might say changes nothing.
    CloseDescriptor(fd);
}

}  // namespace hexpeek
