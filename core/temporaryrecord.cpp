// A record file per named temporary: "hexpeek temporary 1", the device and inode, then the name.
#include "temporaryrecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fdreader.h"
#include "fdwriter.h"
#include "samefile.h"
#include "settingslocation.h"
#include "uniquename.h"

namespace hexpeek {
namespace {

// The reader wants these 20 bytes exactly, so text that starts otherwise names no file to remove.
constexpr std::string_view kFirstLine = "hexpeek temporary 1\n";
constexpr std::size_t kMaxRecordBytes = 8192;

}  // namespace

TemporaryRecord::TemporaryRecord(const std::string& folder, const std::string& path, int fd) noexcept
{
    struct stat info {};
    if (folder.empty() || path.empty() || path.front() != '/' || fstat(fd, &info) != 0 || !MakeFolders(folder)) {
        return;
    }
    try {
        // The name goes last and runs to the end of the record, so even a line break within it is
        // read back whole.
        const std::string text =
            std::string(kFirstLine) + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + "\n" + path;
        fd_ = CreateUniqueFile(AT_FDCWD, folder, kSuffix, 16, path_);
        if (fd_ < 0) {
            return;
        }
        // The lock lasts as long as the descriptor is open, so a kill releases it too.
        flock(fd_, LOCK_EX);
        int error = 0;
        if (!WriteFullyAt(fd_, text.data(), text.size(), 0, error)) {
            unlink(path_.c_str());
            // An empty path_ keeps the destructor from unlinking again; fd_ stays open until then.
            path_.clear();
        }
    } catch (...) {
        // No memory for a record: the file is left to the next save of its name, as without one.
    }
}

TemporaryRecord::~TemporaryRecord()
{
    // The name goes before the descriptor closes, so the record is never unlocked while still
    // listed.
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

void TemporaryRecord::RemoveRecorded(int fd, const std::string& recordPath) noexcept
{
    try {
        std::string text(kMaxRecordBytes, '\0');
        int error = 0;
        text.resize(ReadFullyAt(fd, text.data(), text.size(), 0, error));
        unsigned long long device = 0;
        unsigned long long inode = 0;
        int used = 0;
        // With fewer than 20 bytes read, the search starts past the end and gives npos.
        const std::size_t lines = text.find('\n', kFirstLine.size());
        // %n demands that the line end right after the inode: for "2049 131" used is 8, and the
        // newline must be at 28.
        if (text.starts_with(kFirstLine) && lines != std::string::npos &&
            std::sscanf(text.c_str() + kFirstLine.size(), "%llu %llu%n", &device, &inode, &used) == 2 &&
            kFirstLine.size() + static_cast<std::size_t>(used) == lines) {
            const std::string path = text.substr(lines + 1);
            struct stat before {};
            // The very file recorded, still this user's, and no save holding it.
            if (!path.empty() && lstat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode) &&
                before.st_uid == geteuid() && before.st_dev == device && before.st_ino == inode) {
                // The name may have changed hands since lstat: a link is refused, and a FIFO
                // cannot stall the open.
                const int temporary = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                struct stat held {};
                // A lock held elsewhere fails at once and the file stays; fstat then shows whether
                // the opened file is the one lstat saw.
                if (temporary >= 0 && flock(temporary, LOCK_EX | LOCK_NB) == 0 && fstat(temporary, &held) == 0 &&
                    SameFile(held, before)) {
                    unlink(path.c_str());
                }
                if (temporary >= 0) {
                    close(temporary);
                }
            }
        }
    } catch (...) {
    }
    // Reached on every path, even after an exception, so a record is tried only once.
    unlink(recordPath.c_str());
}

}  // namespace hexpeek
