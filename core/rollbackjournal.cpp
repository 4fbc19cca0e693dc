// The journal file: a header naming the target, the old bytes after it, and the recovery that reads it back.
#include "rollbackjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <vector>

#include "fdreader.h"
#include "fdwriter.h"
#include "settingslocation.h"

namespace hexpeek {
namespace {

constexpr char kMagic[8] = {'H', 'X', 'P', 'K', 'J', 'R', 'N', '1'};
constexpr std::string_view kSuffix = ".journal";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::size_t kCopyBytes = std::size_t{1} << 20;

[[noreturn]] void Fail(int error) { throw std::system_error(error, std::generic_category()); }

/// The fixed part of the header, after the magic: the target's device, inode and old size, and the
/// length of its name, which follows.
struct Header {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t nameLength = 0;
};

bool WriteAll(int fd, const void* bytes, std::size_t length, std::uint64_t at) noexcept
{
    int error = 0;
    if (!WriteFullyAt(fd, bytes, length, at, error)) {
        errno = error;
        return false;
    }
    return true;
}

bool ReadAll(int fd, void* bytes, std::size_t length, std::uint64_t at) noexcept
{
    int error = 0;
    if (ReadFullyAt(fd, bytes, length, at, error) != length) {
        errno = error != 0 ? error : EIO;  // shorter than it said
        return false;
    }
    return true;
}

/// Puts `size` old bytes from the journal `journal` at `at` back into `target`, cuts it to that
/// size and flushes it: the one way a journal is undone, at once or at the next start.
bool PutOldBytesBack(int journal, std::uint64_t at, int target, std::uint64_t size) noexcept;

/// Copies `length` bytes from `from` at `fromAt` to `to` at `toAt`.
bool Copy(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t length) noexcept
{
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBytes)));
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    for (std::uint64_t done = 0; done < length;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
        if (!ReadAll(from, buffer.data(), piece, fromAt + done) || !WriteAll(to, buffer.data(), piece, toAt + done)) {
            return false;
        }
        done += piece;
    }
    return true;
}

bool PutOldBytesBack(int journal, std::uint64_t at, int target, std::uint64_t size) noexcept
{
    return Copy(journal, at, target, 0, size) && ftruncate(target, static_cast<off_t>(size)) == 0 && fsync(target) == 0;
}

std::string RandomName()
{
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto seed = static_cast<unsigned long long>(getpid()) ^ static_cast<unsigned long long>(clock());
        std::memcpy(bytes, &seed, sizeof bytes);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (const unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 0xF];
    }
    return name;
}

void SyncFolderOf(const std::string& folder) noexcept
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/// Puts the journal `fd` back into its target; answers whether the journal is done with (put back,
/// or naming a file that is no longer there as it was).
bool PutBack(int fd) noexcept
{
    char magic[sizeof kMagic] = {};
    Header header;
    if (!ReadAll(fd, magic, sizeof magic, 0) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !ReadAll(fd, &header, sizeof header, sizeof magic) || header.nameLength > 65536) {
        return true;  // not a journal of ours: nothing to put back
    }
    std::string name(static_cast<std::size_t>(header.nameLength), '\0');
    if (!ReadAll(fd, name.data(), name.size(), sizeof magic + sizeof header)) {
        return true;
    }
    const int target = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (target < 0) {
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR;  // gone: nothing to put back
    }
    struct stat now {};
    bool done = true;
    if (fstat(target, &now) == 0 && S_ISREG(now.st_mode) && static_cast<std::uint64_t>(now.st_dev) == header.device &&
        static_cast<std::uint64_t>(now.st_ino) == header.inode) {
        done = PutOldBytesBack(fd, sizeof magic + sizeof header + header.nameLength, target, header.size);
    }
    close(target);
    return done;
}

}  // namespace

RollbackJournal::RollbackJournal(int fd, const std::string& path, const struct stat& identity, std::uint64_t size,
                                 const std::string& folder)
    : size_(size)
{
    if (folder.empty() || !MakeFolders(folder)) {
        Fail(folder.empty() ? ENOENT : errno);
    }
    // Made nameless and named only once whole and on the disk: a journal found after a kill is never
    // a part of one. Where nameless files cannot be made, a ".part" name stands in until then.
    std::string part;
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        part = folder + RandomName() + std::string(kPartSuffix);
        fd_ = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            Fail(errno);
        }
    }
    // A journal that cannot be made whole and named is given up: its ".part" name and its descriptor
    // go, and the errno of the step that failed is thrown.
    const auto abandon = [&] {
        const int error = errno;
        if (!part.empty()) {
            unlink(part.c_str());
        }
        close(fd_);
        fd_ = -1;
        Fail(error);
    };
    flock(fd_, LOCK_EX);
    const Header header{static_cast<std::uint64_t>(identity.st_dev), static_cast<std::uint64_t>(identity.st_ino), size,
                        path.size()};
    headerBytes_ = sizeof kMagic + sizeof header + path.size();
    const bool written = WriteAll(fd_, kMagic, sizeof kMagic, 0) &&
                         WriteAll(fd_, &header, sizeof header, sizeof kMagic) &&
                         WriteAll(fd_, path.data(), path.size(), sizeof kMagic + sizeof header) &&
                         Copy(fd, 0, fd_, headerBytes_, size) && fsync(fd_) == 0;
    if (!written) {
        abandon();
    }
    for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
        const std::string name = folder + RandomName() + std::string(kSuffix);
        const bool named = part.empty()
                               ? linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd_)).c_str(), AT_FDCWD,
                                        name.c_str(), AT_SYMLINK_FOLLOW) == 0
                               : renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
        if (named) {
            path_ = name;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (path_.empty()) {
        abandon();
    }
    SyncFolderOf(folder);
}

RollbackJournal::~RollbackJournal()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RollbackJournal::Restore(int fd) noexcept
{
    if (fd_ < 0) {
        return false;
    }
    if (!PutOldBytesBack(fd_, headerBytes_, fd, size_)) {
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
    SyncFolderOf(path_.substr(0, path_.rfind('/') + 1));
    close(fd_);
    fd_ = -1;
}

int RecoverInterruptedWrites(const std::string& folder)
{
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int handled = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        const bool journal = name.ends_with(kSuffix);
        if (!journal && !name.ends_with(kPartSuffix)) {
            continue;
        }
        const std::string path = folder + std::string(name);
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        // Only the user's own journals, and none that a running write still holds.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (!journal) {
                unlink(path.c_str());  // a journal killed before it was whole: its target was never touched
            } else if (PutBack(fd)) {
                unlink(path.c_str());
                ++handled;
            }
        }
        close(fd);
    }
    closedir(dir);
    if (handled > 0) {
        SyncFolderOf(folder);
    }
    return handled;
}

}  // namespace hexpeek
