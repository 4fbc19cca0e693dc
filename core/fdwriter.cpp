// The write loops over write(2) and pwrite(2): partial writes and interruptions retried, failures thrown or kept.
#include "fdwriter.h"

#include <unistd.h>

#include <cerrno>

#include "filefailure.h"

namespace hexpeek {

void FdWriter::Write(std::string_view bytes)
{
    if (!Put(bytes)) {
        throw FileFailure(FileFailure::Step::Write, name_, error_);
    }
}

bool WriteFullyAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept
{
    error = 0;
    const auto* const bytes = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void FdWriter::WriteOrDrop(std::string_view bytes) noexcept { (void)Put(bytes); }

bool FdWriter::Put(std::string_view bytes) noexcept
{
    if (error_ != 0) {
        return false;  // a stream that failed once is not written again: the output is lost anyway
    }
    while (!bytes.empty()) {
        const ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        if (n == 0) {
            // write(2) gives 0 for a non-empty buffer only on odd devices; treat it as full, not as a
            // reason to spin.
            error_ = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace hexpeek
