// The positioned read loop over pread(2).
#include "fdreader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hexpeek {

std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept
{
    error = 0;
    auto* const bytes = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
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

int ReadToEnd(int fd, std::string& text, std::size_t limit) noexcept
{
    char buffer[65536];
    for (;;) {
        int error = 0;
        const std::size_t n = ReadSome(fd, buffer, sizeof buffer, error);
        if (n == 0) {
            return error;
        }
        if (n > limit - std::min(limit, text.size())) {
            return EFBIG;
        }
        try {
            text.append(buffer, n);
        } catch (...) {
            return ENOMEM;
        }
    }
}

}  // namespace hexpeek
