// The file check over the directory search, and the whole-file read over POSIX calls.
#include "datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "cp932.h"
#include "exception.h"
#include "filedescriptor.h"
#include "filename.h"
#include "findfile.h"
#include "parallelread.h"

namespace hexpeek {
namespace {

/// `systemError`: the errno of the call that failed, or 0 when the name itself or the kind of file
/// is what is refused.
[[noreturn]] void ThrowOpenError(const std::string& name, int systemError)
{
    throw Exception(cp932::Text("ファイル ") + name + cp932::Text(" を開けません"), systemError);
}

}  // namespace

bool SameFileState(const struct stat& before, const struct stat& after)
{
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
           before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

int CheckDataFile(const std::string& name, ByteCount& size, const RefusalSink& refuse, SizeLimits limits)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(name, entry);
    if (search == INVALID_HANDLE_VALUE) {
        refuse(cp932::Text("ファイル ") + name + cp932::Text("がよめません(T_T)"));
        return -1;
    }
    do {
        if (entry.nFileSizeHigh != 0 && limits == SizeLimits::Window) {
            refuse(cp932::Text("ファイル ") + name + cp932::Text("が大きすぎっす(T_T)"));
            FindClose(search);
            return -1;
        }
        size = static_cast<ByteCount>(entry.nFileSizeLow);
    } while (FindNextFileA(search, entry));
    FindClose(search);
    return 0;
}

FileDescriptor OpenDataFile(const std::string& name)
{
    std::string systemName;
    if (HasWildcards(name) || HasControlCharacters(name) || !SystemName(name, systemName)) {
        ThrowOpenError(name, 0);
    }
    // Not blocking on open: a FIFO with no writer would otherwise hang the window. Only regular files
    // are read, so a folder, a FIFO or a device is refused rather than read without end.
    FileDescriptor file(open(systemName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        ThrowOpenError(name, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        ThrowOpenError(name, S_ISDIR(info.st_mode) ? EISDIR : 0);
    }
    fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

DataFile ReadDataFile(const std::string& name, ByteCount size, const ReadProgress& progress)
{
    DataFile loaded;
    loaded.buffer = std::make_unique<ByteBuffer>(size);  // first, as the size alone can rule the load out

    const FileDescriptor file = OpenDataFile(name);
    struct stat info {};
    if (fstat(file.get(), &info) != 0) {
        ThrowOpenError(name, errno);
    }

    std::size_t read = 0;
    try {
        read =
            ReadInParallel(file.get(), loaded.buffer->Data(), static_cast<std::size_t>(size), [&](std::size_t total) {
                if (progress) {
                    progress(static_cast<ByteCount>(total));  // total <= size, a ByteCount
                }
            });
    } catch (const std::system_error& failure) {
        throw Exception(cp932::Text("ファイル ") + name + cp932::Text(" を読み込めません"), failure.code().value());
    }
    // A file written to while it was read would give a mixture of old and new bytes, or fewer than
    // it holds: the load fails then, rather than a search reporting hits of data that never was.
    struct stat after {};
    const bool changed = fstat(file.get(), &after) != 0 || !SameFileState(info, after) ||
                         read != std::min(static_cast<std::size_t>(size), static_cast<std::size_t>(info.st_size));
    if (changed) {
        throw Exception(cp932::Text("ファイル ") + name + cp932::Text(" を読み込めません"));
    }
    // Fewer bytes when the file shrank since the check: only the bytes it still holds count.
    loaded.size = static_cast<ByteCount>(read);
    return loaded;
}

}  // namespace hexpeek
