// Random characters for new names, from getrandom.
#include "uniquename.h"

#include <sys/random.h>
#include <unistd.h>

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

}  // namespace hexpeek
