// The file check over the directory search, and the whole-file read over POSIX calls.
#include "datafile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "filedescriptor.h"
#include "filefailure.h"
#include "filename.h"
#include "findfile.h"
#include "linkrefused.h"
#include "parallelread.h"
#include "pathwalk.h"
#include "samefile.h"

namespace hexpeek {
namespace {

/// `systemError`: the errno of the call that failed, or 0 when the name itself or the kind of file
/// is what is refused (`why` then says which).
[[noreturn]] void ThrowOpenError(const CheckedName& name, int systemError,
                                 FileFailure::Why why = FileFailure::Why::None)
{
    throw FileFailure(FileFailure::Step::Open, name.Named(), systemError, why);
}

/// Why the directory search found no file of the name `name`: the errno of a look at it, ENOENT for
/// a pattern that matched nothing or a name with no system form.
int LookupError(const CheckedName& name)
{
    struct stat info {};
    if (!name.Wildcards() && name.HasSystemForm() && stat(name.System().c_str(), &info) != 0) {
        return errno;
    }
    return ENOENT;
}

/// Opens `path` for reading without blocking, following links as `rules` say.
FileDescriptor OpenPath(const CheckedName& name, const std::string& path, const OpenRules& rules)
{
    // Links in the path are followed as the save follows them: a link another user planted in a
    // shared folder is refused, so that nobody can choose what this user loads. A walk's path,
    // resolved already, follows none at all. Not blocking on open: a FIFO with no writer would
    // otherwise hang the window.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    try {
        if (rules.noLinks) {
            return FileDescriptor(OpenFollowingNoLink(AT_FDCWD, path, kFlags));
        }
        const std::string resolved = FollowProtectedLinks(path);
        // The system's own link to an open file (/dev/stdin) is the one link the open follows.
        const int noFollow = IsSystemFileLink(resolved) ? 0 : O_NOFOLLOW;
        return FileDescriptor(open(resolved.c_str(), kFlags | noFollow));
    } catch (const LinkRefused&) {
        ThrowOpenError(name, EACCES, FileFailure::Why::PlantedLink);
    } catch (const std::system_error& refused) {
        ThrowOpenError(name, refused.code().value());
    }
}

}  // namespace

bool SameFileState(const struct stat& before, const struct stat& after)
{
    // The change time as well as the modification time: a copy that keeps times (cp -p, rsync,
    // touch -r) puts the old modification time back, but no user call can set the change time.
    return SameFile(before, after) && before.st_size == after.st_size &&
           before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

std::int64_t CheckDataFile(const CheckedName& name)
{
    // A name with a control character (a line break above all) would travel on into the settings
    // file as the last folder: no route loads one.
    if (name.ControlCharacters()) {
        throw FileFailure(FileFailure::Step::Find, name.Named(), EINVAL);
    }
    WIN32_FIND_DATAA entry;
    HANDLE search = name.HasCp932Form() ? FindFirstFileA(name.Cp932(), entry) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        throw FileFailure(FileFailure::Step::Find, name.Named(), LookupError(name));
    }
    std::uint64_t size = 0;
    do {
        size = (std::uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
    } while (FindNextFileA(search, entry));
    FindClose(search);
    return static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX));
}

FileDescriptor OpenDataFile(const CheckedName& name, const OpenRules& rules, struct stat* status)
{
    if (name.Wildcards()) {
        ThrowOpenError(name, 0, FileFailure::Why::Wildcards);
    }
    if (name.ControlCharacters() && !rules.controlCharacters) {
        ThrowOpenError(name, 0, FileFailure::Why::ControlCharacter);
    }
    if (!name.HasSystemForm()) {
        ThrowOpenError(name, 0, FileFailure::Why::NoCp932Form);
    }
    FileDescriptor file = OpenPath(name, rules.linkFree.empty() ? name.System() : std::string(rules.linkFree), rules);
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        ThrowOpenError(name, errno);
    }
    const bool stream = S_ISFIFO(info.st_mode) || S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode);
    // Only regular files are read, so a folder, a FIFO or a device is refused rather than read
    // without end, unless the caller reads streams (hexpeek-find's operands), which then waits for a
    // FIFO's writer below.
    if (S_ISDIR(info.st_mode)) {
        ThrowOpenError(name, EISDIR);
    }
    if (!S_ISREG(info.st_mode) && !(rules.streamsToo && stream)) {
        ThrowOpenError(name, 0, FileFailure::Why::NotRegularFile);
    }
    if (S_ISFIFO(info.st_mode)) {
        // Waits for a writer as any reader of a FIFO does (the open did not block): until there is
        // something to read, or a writer came and went. A read before would find no writer yet and
        // end at once.
        pollfd ready{file.get(), POLLIN, 0};
        while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
        }
    }
    if (stream) {
        (void)fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    // O_NONBLOCK stays: it changes nothing in the reads of a regular file, and taking it off would
    // cost two more calls for each of a sweep's thousands of files.
    if (status != nullptr) {
        *status = info;
    }
    return file;
}

DataFile ReadDataFile(const CheckedName& name, std::int64_t size, const ReadProgress& progress)
{
    DataFile loaded;
    loaded.buffer = std::make_unique<ByteBuffer>(size);  // first, as the size alone can rule the load out

    struct stat info {};
    const FileDescriptor file = OpenDataFile(name, {}, &info);

    std::size_t read = 0;
    try {
        read =
            ReadInParallel(file.get(), loaded.buffer->Data(), static_cast<std::size_t>(size), [&](std::size_t total) {
                if (progress) {
                    progress(static_cast<std::int64_t>(total));  // total <= size
                }
            });
    } catch (const std::system_error& failure) {
        throw FileFailure(FileFailure::Step::Read, name.Named(), failure.code().value());
    }
    // A file written to while it was read would give a mixture of old and new bytes, or fewer than
    // it holds: the load fails then, rather than a search reporting hits of data that never was.
    struct stat after {};
    const bool changed = fstat(file.get(), &after) != 0 || !SameFileState(info, after) ||
                         read != std::min(static_cast<std::size_t>(size), static_cast<std::size_t>(info.st_size));
    if (changed) {
        throw FileFailure(FileFailure::Step::Changed, name.Named(), 0);
    }
    // Fewer bytes when the file shrank since the check: only the bytes it still holds count.
    loaded.size = static_cast<std::int64_t>(read);
    return loaded;
}

}  // namespace hexpeek
