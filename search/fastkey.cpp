// The fast key: masks and values from the acceptance table, anchor choice by byte frequency, check words.
#include "fastkey.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace hexpeek {

namespace {

constexpr std::uint8_t kExact = 0xFF;
constexpr std::uint8_t kHighHalf = 0xF0;
constexpr std::uint8_t kLowHalf = 0x0F;
constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

// Once the anchors' estimated joint share falls below this (one candidate per 10,000 starts, one
// per 150 blocks of 64), checking the candidates costs less than comparing one more anchor at every
// start: a wasted check costs a few dozen cycles, an anchor about two per block.
constexpr double kEnoughSelectivity = 1e-4;

// Rough shares of byte values in executables and libraries, in parts per million. Measured shape:
// zero bytes dominate (padding, small integers, high halves of addresses), FF and REX.W come next,
// then the commonest x86 opcode and ModRM bytes, small values, text; other high bytes are rarest.
constexpr std::array<std::uint32_t, 256> MakeByteWeights()
{
    std::array<std::uint32_t, 256> weights{};
    for (std::size_t v = 0; v < 256; ++v) {
        if (v < 0x20) {
            weights[v] = 7000;  // small integers, lengths, flags
        } else if ((v >= 'a' && v <= 'z') || (v >= '0' && v <= '9') || v == ' ' || v == '_' || v == '.' || v == '/') {
            weights[v] = 5500;  // symbol names and messages
        } else if (v < 0x7F) {
            weights[v] = 3000;  // other printable characters
        } else {
            weights[v] = 700;  // high bytes outside the common opcodes
        }
    }
    weights[0x00] = 200000;
    weights[0x01] = 15000;
    weights[0x48] = 40000;  // REX.W
    weights[0xFF] = 35000;
    const std::uint8_t mov[] = {0x89, 0x8B};
    const std::uint8_t common[] = {0x0F, 0x24, 0x74, 0x41, 0xE8, 0x4C, 0x8D, 0x49,
                                   0x83, 0x44, 0x84, 0x85, 0xC0, 0x75, 0x45};
    const std::uint8_t frequent[] = {0xC7, 0xE9, 0xEB, 0xC3, 0xCC, 0x90, 0x80, 0xFE, 0x50, 0x40, 0x4D};
    for (const std::uint8_t v : mov) {
        weights[v] = 20000;
    }
    for (const std::uint8_t v : common) {
        weights[v] = 10000;
    }
    for (const std::uint8_t v : frequent) {
        weights[v] = 4000;
    }
    return weights;
}

constexpr std::array<std::uint32_t, 256> kByteWeights = MakeByteWeights();

constexpr std::uint64_t TotalWeight()
{
    std::uint64_t total = 0;
    for (const std::uint32_t w : kByteWeights) {
        total += w;
    }
    return total;
}

constexpr double kTotalWeight = static_cast<double>(TotalWeight());

// How much more often two positions `distance` bytes apart match together than their shares
// suggest: neighbouring bytes of binary data are strongly related (runs of 00, opcode pairs), far
// ones hardly. Also makes the choice prefer the farther of two equally rare positions.
double Correlation(std::size_t distance) noexcept
{
    const auto d = static_cast<double>(distance);
    return 1.0 + 3.0 / (d * d);
}

// Mask and value of one table row, or mask 0 with value 1 when the row has none of the four shapes.
std::pair<std::uint8_t, std::uint8_t> RowShape(const AcceptTable& table, std::size_t position)
{
    unsigned count = 0;
    unsigned firstValue = 0;
    for (unsigned v = AcceptTable::kRowSize; v-- > 0;) {
        if (table.Accepts(position, static_cast<std::uint8_t>(v))) {
            ++count;
            firstValue = v;
        }
    }
    const auto matchesAll = [&](std::uint8_t mask) {
        const unsigned want = firstValue & mask;
        for (unsigned v = 0; v < AcceptTable::kRowSize; ++v) {
            if (((v & mask) == want) != table.Accepts(position, static_cast<std::uint8_t>(v))) {
                return false;
            }
        }
        return true;
    };
    if (count == 1) {
        return {kExact, static_cast<std::uint8_t>(firstValue)};  // one value: a byte, nothing to compare
    }
    for (const std::uint8_t mask : {kHighHalf, kLowHalf, std::uint8_t{0}}) {
        const unsigned expected = mask == 0 ? 256U : 16U;
        if (count == expected && matchesAll(mask)) {
            return {mask, static_cast<std::uint8_t>(firstValue & mask)};
        }
    }
    return {0, 1};
}

std::uint64_t LoadWord(const std::uint8_t* bytes) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, kWordBytes);
    return word;
}

}  // namespace

FastKey::FastKey(const CompiledKey& key)
{
    const std::size_t n = key.table.Positions();
    if (key.status != KeyStatus::Compiled || n == 0) {
        throw std::invalid_argument("FastKey: the key is not compiled");
    }
    masks_.resize(n);
    values_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const auto [mask, value] = RowShape(key.table, j);
        if (mask == 0 && value != 0) {
            throw std::invalid_argument("FastKey: a table row is no byte, half byte or wildcard");
        }
        masks_[j] = mask;
        values_[j] = value;
    }
    ChooseAnchors();
    BuildWords();
}

FastKey::FastKey(const std::vector<KeyPosition>& positions)
{
    if (positions.empty()) {
        throw std::invalid_argument("FastKey: a key has one position at least");
    }
    masks_.reserve(positions.size());
    values_.reserve(positions.size());
    for (const KeyPosition& position : positions) {
        masks_.push_back(position.mask);
        values_.push_back(position.value);
    }
    ChooseAnchors();
    BuildWords();
}

double FastKey::EstimatedShare(std::uint8_t mask, std::uint8_t value) noexcept
{
    // A byte's weight alone, and all bytes' for a wildcard: a key of 20,000 positions asks 20,000 times.
    if (mask == kExact) {
        return static_cast<double>(kByteWeights[value]) / kTotalWeight;
    }
    if (mask == 0) {
        return 1.0;
    }
    std::uint64_t weight = 0;
    for (unsigned v = 0; v < AcceptTable::kRowSize; ++v) {
        if ((v & mask) == value) {
            weight += kByteWeights[v];
        }
    }
    return static_cast<double>(weight) / kTotalWeight;
}

void FastKey::ChooseAnchors()
{
    const std::size_t n = masks_.size();
    std::vector<double> shares(n);
    std::size_t specified = 0;
    for (std::size_t j = 0; j < n; ++j) {
        shares[j] = EstimatedShare(masks_[j], values_[j]);
        specified += masks_[j] != 0 ? 1U : 0U;
    }
    std::vector<bool> taken(n, false);
    double joint = 1.0;
    while (anchors_.size() < kMaxAnchors) {
        // Two anchors whenever there are two: one alone leaves every data byte equal to it a
        // candidate, and 00 or FF is a common byte whatever the table says.
        if (anchors_.size() >= 2 && joint <= kEnoughSelectivity) {
            break;
        }
        std::size_t best = n;
        double bestScore = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
            if (masks_[j] == 0 || taken[j]) {
                continue;
            }
            // Judged against the nearest anchor taken so far, the one it is most related to.
            double correlation = 1.0;
            for (const KeyAnchor& anchor : anchors_) {
                const std::size_t distance = j > anchor.offset ? j - anchor.offset : anchor.offset - j;
                const double c = Correlation(distance);
                correlation = c > correlation ? c : correlation;
            }
            const double score = shares[j] * correlation;
            // Strictly lower only: among equals the earliest position wins, so the choice is stable.
            if (score < bestScore) {
                best = j;
                bestScore = score;
            }
        }
        if (best == n) {
            break;
        }
        taken[best] = true;
        joint *= bestScore;
        anchors_.push_back(KeyAnchor{best, masks_[best], values_[best]});
    }
    needsVerify_ = specified > anchors_.size();
}

void FastKey::BuildWords()
{
    const std::size_t n = masks_.size();
    readSpan_ = n > kWordBytes ? n : kWordBytes;
    // Masks and values padded with "??" to the read span, so a key shorter than a word is one word.
    std::vector<std::uint8_t> masks(masks_);
    std::vector<std::uint8_t> values(values_);
    masks.resize(readSpan_, 0);
    values.resize(readSpan_, 0);
    for (std::size_t offset = 0;; offset += kWordBytes) {
        // The last word ends exactly at the read span, overlapping the one before when needed.
        const std::size_t at = offset + kWordBytes <= readSpan_ ? offset : readSpan_ - kWordBytes;
        wordOffsets_.push_back(at);
        wordMasks_.push_back(LoadWord(masks.data() + at));
        wordValues_.push_back(LoadWord(values.data() + at));
        if (at + kWordBytes >= readSpan_) {
            break;
        }
    }
}

}  // namespace hexpeek
