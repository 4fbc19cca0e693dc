// The compiled fast key: a search key as per-position masks and values, with the anchors the vector scan compares
// first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "accepttable.h"
#include "searchkey.h"

namespace hexpeek {

/// One key position the prefilter compares at every start offset: the data byte at start + offset,
/// ANDed with `mask`, must equal `value`. `mask` is FF (exact byte), F0 ("x?") or 0F ("?x").
struct KeyAnchor {
    std::size_t offset = 0;  ///< position in the key, in bytes from its first byte
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
};

/// A key of n positions as masks and values: a match at start s means
/// (data[s + j] & Mask(j)) == Value(j) for every j below n. "??" is mask 00, value 00.
///
/// Up to kMaxAnchors positions are picked as anchors, rarest first by a byte frequency table made
/// for binary data (00 and FF common, then small values, x86 opcode bytes, ASCII letters; other high
/// bytes rarest), with adjacent positions counted as correlated so that anchors lie far apart.
/// A key made only of "??" has no anchor: it matches at every start.
///
/// For the candidate check the key is also kept as 8-byte words: ReadSpan() = max(n, 8) bytes from a
/// start are compared 8 at a time (the last word overlapping the one before it when n is not a
/// multiple of 8, so nothing past start + n is read unless n < 8).
class FastKey {
public:
    /// Most anchors the prefilter compares; more would cost more than the candidates they remove.
    static constexpr std::size_t kMaxAnchors = 4;

    /// Builds the key from a compiled key. Throws std::invalid_argument unless `key` has status
    /// Compiled and at least one position, and each of its rows accepts one value, the 16 values of
    /// one high half, the 16 of one low half, or all 256 (what the key compiler makes).
    /// Throws std::bad_alloc when the key's storage (about 18 bytes per position) cannot be had.
    explicit FastKey(const CompiledKey& key);
    /// Builds the key from its positions (see AcceptedPositions). Throws std::invalid_argument when
    /// there is none, std::bad_alloc as above.
    explicit FastKey(const std::vector<KeyPosition>& positions);

    /// The number of key positions n (1 or more).
    [[nodiscard]] std::size_t Positions() const noexcept { return masks_.size(); }

    /// Mask of position `j` (below Positions()): FF, F0, 0F or 00.
    [[nodiscard]] std::uint8_t Mask(std::size_t j) const noexcept { return masks_[j]; }

    /// Value of position `j` (below Positions()); always has no bit outside Mask(j).
    [[nodiscard]] std::uint8_t Value(std::size_t j) const noexcept { return values_[j]; }

    /// All n masks, position order.
    [[nodiscard]] const std::vector<std::uint8_t>& Masks() const noexcept { return masks_; }
    /// All n values, position order.
    [[nodiscard]] const std::vector<std::uint8_t>& Values() const noexcept { return values_; }

    /// The anchors, rarest first; empty exactly when every position is "??".
    [[nodiscard]] const std::vector<KeyAnchor>& Anchors() const noexcept { return anchors_; }

    /// Whether some position other than "??" is not an anchor, so a start whose anchors all
    /// match must still be checked in full.
    [[nodiscard]] bool NeedsVerify() const noexcept { return needsVerify_; }

    /// Bytes from a start that the scan's word check reads: max(n, 8).
    [[nodiscard]] std::size_t ReadSpan() const noexcept { return readSpan_; }

    /// The 8-byte words of the check: word i covers key bytes WordOffsets()[i] .. + 7.
    [[nodiscard]] const std::vector<std::size_t>& WordOffsets() const noexcept { return wordOffsets_; }
    /// Masks of the words, each loaded from bytes the way the data is (so any byte order works).
    [[nodiscard]] const std::vector<std::uint64_t>& WordMasks() const noexcept { return wordMasks_; }
    /// Values of the words, loaded like WordMasks().
    [[nodiscard]] const std::vector<std::uint64_t>& WordValues() const noexcept { return wordValues_; }

    /// The estimated share (0 to 1) of bytes in typical binary data that `mask`/`value` accepts:
    /// the sum of the table's shares of the accepted values; 1 for mask 00.
    [[nodiscard]] static double EstimatedShare(std::uint8_t mask, std::uint8_t value) noexcept;

private:
    void ChooseAnchors();
    void BuildWords();

    std::vector<std::uint8_t> masks_;
    std::vector<std::uint8_t> values_;
    std::vector<KeyAnchor> anchors_;
    bool needsVerify_ = false;
    std::size_t readSpan_ = 0;
    std::vector<std::size_t> wordOffsets_;
    std::vector<std::uint64_t> wordMasks_;
    std::vector<std::uint64_t> wordValues_;
};

}  // namespace hexpeek
