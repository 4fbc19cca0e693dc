// The tests' oracle: every match of a key, found from the key's rules alone, with no product code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace hexpeek::test {

/// The half-byte a key digit stands for ("0"-"9", "a"-"f", "A"-"F"), or -1 for "?" (any).
inline int NaiveDigit(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit == '?') {
        return -1;
    }
    throw std::invalid_argument("NaiveDigit: not a key digit");
}

/// Whether `value` matches the key's pair `high` `low`: each digit its half-byte, "?" any.
inline bool NaivePairAccepts(char high, char low, std::uint8_t value)
{
    const int h = NaiveDigit(high);
    const int l = NaiveDigit(low);
    return (h < 0 || h == value >> 4) && (l < 0 || l == (value & 0xF));
}

/// A key as the oracle reads it: the accepted text (pairs of digits, case as typed), each pair's
/// verdict on every byte value worked out once from NaivePairAccepts.
class NaiveKey {
public:
    explicit NaiveKey(std::string_view accepted)
    {
        if (accepted.empty() || accepted.size() % 2 != 0) {
            throw std::invalid_argument("NaiveKey: a key is one or more pairs of digits");
        }
        accepts_.resize(accepted.size() / 2);
        for (std::size_t j = 0; j < accepts_.size(); ++j) {
            for (unsigned v = 0; v < 256; ++v) {
                accepts_[j][v] = NaivePairAccepts(accepted[2 * j], accepted[2 * j + 1], static_cast<std::uint8_t>(v));
            }
        }
    }

    [[nodiscard]] std::size_t Positions() const noexcept { return accepts_.size(); }

    /// Whether the key matches at start `s` of `data` (`size` bytes): every position looked at.
    [[nodiscard]] bool MatchesAt(const std::uint8_t* data, std::size_t size, std::size_t s) const noexcept
    {
        if (s + accepts_.size() > size) {
            return false;
        }
        bool all = true;
        for (std::size_t j = 0; j < accepts_.size(); ++j) {
            all &= accepts_[j][data[s + j]];
        }
        return all;
    }

private:
    std::vector<std::array<bool, 256>> accepts_;
};

/// Every start in `data` (`size` bytes) of the key whose accepted text is `accepted`, in rising
/// order, overlapping ones included: every start tried, nothing skipped.
inline std::vector<std::uint64_t> NaiveHits(std::string_view accepted, const std::uint8_t* data, std::size_t size)
{
    const NaiveKey key(accepted);
    std::vector<std::uint64_t> hits;
    for (std::size_t s = 0; s + key.Positions() <= size; ++s) {
        if (key.MatchesAt(data, size, s)) {
            hits.push_back(s);
        }
    }
    return hits;
}

}  // namespace hexpeek::test
