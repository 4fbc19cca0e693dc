// A temporary file beside the target, flushed and renamed over it only when complete.
#include "atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "findfile.h"

namespace hexpeek {
namespace {

/// Where `path` leads after following symbolic links, even when the final file does not exist yet.
std::string ResolveLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size) + 1 + PATH_MAX);
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
        if (length < 0) {
            return path;
        }
        std::string link(buffer.data(), static_cast<std::size_t>(length));
        if (link.empty() || link.front() != '/') {
            const std::size_t slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = std::move(link);
    }
    return path;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target)
{
    if (!SystemName(target, target_) || target_.empty()) {
        throw Error{Failure::Create};
    }
    target_ = ResolveLinks(target_);

    mode_t mode = 0666 & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }();
    struct stat info {};
    if (stat(target_.c_str(), &info) == 0) {
        // The rename would only need the folder's permission; the file's own must still hold.
        if (!S_ISREG(info.st_mode) || access(target_.c_str(), W_OK) != 0) {
            throw Error{Failure::Create};
        }
        mode = info.st_mode & 07777;
    }

    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = target_.substr(folder.size());
    std::string pattern = folder + "." + name + ".XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw Error{Failure::Create};
    }
    if (fchmod(fd_, mode) != 0) {
        // The destructor does not run for a constructor that throws: clean up here.
        close(fd_);
        unlink(pattern.c_str());
        throw Error{Failure::Create};
    }
    temporary_ = pattern;
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
}

void AtomicFile::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error{Failure::Write};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFile::Commit()
{
    if (fsync(fd_) != 0) {
        throw Error{Failure::Write};
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 || rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw Error{Failure::Write};
    }
    temporary_.clear();
}

}  // namespace hexpeek
