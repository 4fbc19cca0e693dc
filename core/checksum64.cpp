// Four lanes of multiply-and-rotate over 32-byte stripes, folded and mixed at the end.
#include "checksum64.h"

#include <bit>
#include <cstring>

namespace hexpeek {
namespace {

// Odd constants with well-spread bits; the lanes run independently so the multiplier stays busy.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;

std::uint64_t Load64(const char* at) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);  // the same checksum on every machine, as the journal is read back anywhere
    }
    return word;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) noexcept
{
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t Fold(std::uint64_t hash, std::uint64_t lane) noexcept
{
    return (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
}

}  // namespace

std::uint64_t Checksum64(std::string_view bytes, std::uint64_t seed) noexcept
{
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t hash = 0;
    if (left >= 32) {
        std::uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
        for (; left >= 32; at += 32, left -= 32) {
            for (int i = 0; i < 4; ++i) {
                lanes[i] = Round(lanes[i], Load64(at + 8 * i));
            }
        }
        hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
        for (const std::uint64_t lane : lanes) {
            hash = Fold(hash, lane);
        }
    } else {
        hash = seed + kPrime3;
    }
    hash += static_cast<std::uint64_t>(bytes.size());
    for (; left >= 8; at += 8, left -= 8) {
        hash = std::rotl(hash ^ Round(0, Load64(at)), 27) * kPrime1 + kPrime4;
    }
    for (; left > 0; ++at, --left) {
        hash = std::rotl(hash ^ (static_cast<unsigned char>(*at) * kPrime3), 11) * kPrime1;
    }
    // The last mix spreads every input bit over the whole word.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace hexpeek
