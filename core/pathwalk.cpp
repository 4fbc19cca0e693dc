// The walk over a path's parts, a link's target spliced in where the link stood.
#include "pathwalk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <string_view>
#include <system_error>

#include "linkrefused.h"

namespace hexpeek {
namespace {

constexpr int kMaxLinkHops = 40;  // as the system's own limit on nested links

[[noreturn]] void Fail(int error) { throw std::system_error(error, std::generic_category()); }

/// Appends the parts of `path` (split at "/", empty ones dropped) to the front of `parts`.
void PushFront(std::deque<std::string>& parts, std::string_view path)
{
    std::deque<std::string> added;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            added.emplace_back(part);
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    parts.insert(parts.begin(), added.begin(), added.end());
}

/// `done` (a folder walked so far, holding no link) followed by "..": its parent is where ".."
/// leads; above the root or the current folder ".." is kept for the system to take.
void StepUp(std::string& done)
{
    const std::size_t slash = done.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(done) : std::string_view(done).substr(slash + 1);
    if (!done.empty() && done != "/" && last != "..") {
        done.erase(slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash));
    } else if (done != "/") {
        done += done.empty() ? ".." : "/..";
    }
}

/// Refuses the link `link` in `folder` ("" for the current one) when it lies in a shared folder and
/// nobody trusted there owns it.
void CheckLinkOwner(const std::string& folder, const struct stat& link)
{
    struct stat holder {};
    if (stat(folder.empty() ? "." : folder.c_str(), &holder) != 0) {
        Fail(errno);
    }
    if (IsSharedFolder(holder) && !IsTrustedIn(link, holder)) {
        throw LinkRefused();
    }
}

/// The target of the link at `path`.
std::string LinkTarget(const std::string& path)
{
    // A link's target is shorter than PATH_MAX on Linux; one that fills the buffer was cut off.
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        Fail(length < 0 ? errno : ENAMETOOLONG);
    }
    return {buffer, static_cast<std::size_t>(length)};
}

}  // namespace

std::string FollowProtectedLinks(const std::string& path)
{
    // `done` is the folder walked so far, links resolved: "/" or "" (the current folder) at first,
    // then ending in a part, never in "/".
    const bool absolute = !path.empty() && path.front() == '/';
    std::string done = absolute ? "/" : "";
    std::deque<std::string> parts;
    PushFront(parts, path);
    int hops = 0;
    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == "." || part == "..") {
            if (part == "..") {
                StepUp(done);
            }
            continue;
        }
        std::string next = done.empty() ? part : (done == "/" ? "/" + part : done + "/" + part);
        struct stat link {};
        if (lstat(next.c_str(), &link) != 0) {
            if (errno == ENOENT && parts.empty()) {
                return next;  // the last part, still to be made
            }
            Fail(errno);
        }
        if (!S_ISLNK(link.st_mode)) {
            if (!parts.empty() && !S_ISDIR(link.st_mode)) {
                Fail(ENOTDIR);
            }
            done = std::move(next);
            continue;
        }
        if (++hops > kMaxLinkHops) {
            Fail(ELOOP);
        }
        CheckLinkOwner(done, link);
        // The system's own links to a process's open files (/dev/stdin, /dev/fd/3, a shell's
        // <(command)) name a pipe, a socket or a deleted file, not a path: the last part of a path
        // is opened through such a link as the system has it. Nobody can plant a link there.
        if (parts.empty() && IsSystemFileLink(next)) {
            return next;
        }
        const std::string target = LinkTarget(next);
        if (!target.empty() && target.front() == '/') {
            done.assign(1, '/');  // assign(): GCC 12 warns falsely on = of a literal here
        }
        PushFront(parts, target);
    }
    return done.empty() ? "." : done;
}

int OpenFollowingNoLink(int at, const std::string& path, int flags)
{
    // No copy of the path on the way: a sweep opens each of its files through here.
    const char* const name = path.empty() ? "." : path.c_str();
    open_how how{};
    how.flags = static_cast<__u64>(static_cast<unsigned>(flags | O_CLOEXEC));
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, at, name, &how, sizeof how);
    if (fd >= 0) {
        return static_cast<int>(fd);
    }
    if (errno != ENOSYS && errno != EPERM) {  // EPERM: a filter that does not know the call
        Fail(errno);
    }
    // An older system: one part at a time, each opened from the one before without following it.
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // ".." is opened as any part: the parent of the folder reached, no link followed on the way.
    std::deque<std::string> parts;
    PushFront(parts, name);
    int from = name[0] == '/' ? open("/", kFolder) : openat(at, ".", kFolder);
    if (parts.empty() && from >= 0 && (flags & O_DIRECTORY) == 0) {
        close(from);
        from = openat(at, ".", flags | O_CLOEXEC);  // the start itself, opened as asked
    }
    while (from >= 0 && !parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const int next = openat(from, part.c_str(), (parts.empty() ? flags | O_CLOEXEC : kFolder) | O_NOFOLLOW);
        const int error = errno;
        close(from);
        if (next < 0) {
            Fail(error);
        }
        from = next;
    }
    if (from < 0) {
        Fail(errno);
    }
    return from;
}

int OpenFolderFollowingNoLink(const std::string& folder)
{
    return OpenFollowingNoLink(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
}

bool IsSystemFileLink(const std::string& path) noexcept
{
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct statfs where {};
    return statfs(folder.c_str(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

bool IsSharedFolder(const struct stat& folder) noexcept
{
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

bool IsTrustedIn(const struct stat& entry, const struct stat& folder) noexcept
{
    return entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

}  // namespace hexpeek
