// The read loops over read(2) and pread(2): partial reads and interruptions retried, failures as errno or thrown.
#include "fdreader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace hexpeek {

std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept
{
    error = 0;
    auto* const bytes = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        // Each pass asks only for what is still missing: with 60 of 100 bytes read, the next call
        // wants 40 at offset + 60. pread leaves the descriptor's own position where it was.
        const ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
        // The end of the file leaves error at 0, which tells a short file from a failed read.
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::size_t ReadSome(int fd, void* buffer, std::size_t size, int& error) noexcept
{
    error = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

std::string ReadToEnd(int fd, std::size_t limit)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        int error = 0;
        const std::size_t n = ReadSome(fd, buffer, sizeof buffer, error);
        if (n == 0 && error == 0) {
            return text;
        }
        // Comparing n with the room left needs no sum that could overflow. With a limit of 100000
        // and 65536 bytes held, 34464 more still fit, and 34465 throw EFBIG.
        if (n == 0 || n > limit - std::min(limit, text.size())) {
            throw std::system_error(n == 0 ? error : EFBIG, std::generic_category());
        }
        text.append(buffer, n);
    }
}

}  // namespace hexpeek
