// Random characters for new names, from getrandom, and the one loop that takes such a name.
#include "uniquename.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace hexpeek {

std::string UniqueName(std::size_t length)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<unsigned char> bytes(length);
    if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        auto seed = static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name;
    name.reserve(length);
    for (const unsigned char b : bytes) {
        name += kChars[b % (sizeof kChars - 1)];
    }
    return name;
}

std::string TakeUniqueName(std::string_view prefix, std::string_view suffix, std::size_t length,
                           const std::function<bool(const std::string& name)>& make)
{
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = std::string(prefix) + UniqueName(length) + std::string(suffix);
        if (make(name)) {
            return name;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};  // errno is EEXIST
}

int CreateUniqueFile(int folder, std::string_view prefix, std::string_view suffix, std::size_t length,
                     std::string& name)
{
    int fd = -1;
    name = TakeUniqueName(prefix, suffix, length, [&](const std::string& candidate) {
        fd = openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0;
    });
    return fd;
}

void SyncFolder(const std::string& folder) noexcept
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace hexpeek
