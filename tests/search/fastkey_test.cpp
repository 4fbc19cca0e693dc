// Tests of the fast key: masks and values per position, anchor choice, and the word check.
#include "fastkey.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hexpeek {
namespace {

FastKey Fast(const std::string& text) {
    return FastKey(CompileSearchKey(text));
}

std::vector<std::size_t> AnchorOffsets(const FastKey& key) {
    std::vector<std::size_t> offsets;
    for (const KeyAnchor& anchor : key.Anchors()) {
        offsets.push_back(anchor.offset);
    }
    return offsets;
}

TEST(FastKey, MasksAndValuesOfEveryKind) {
    const FastKey key = Fast("4D4????A?");  // odd: the last pair becomes 0?
    ASSERT_EQ(key.Positions(), 5U);
    const std::vector<std::uint8_t> masks = {0xFF, 0xF0, 0x00, 0x0F, 0xF0};
    const std::vector<std::uint8_t> values = {0x4D, 0x40, 0x00, 0x0A, 0x00};
    EXPECT_EQ(key.Masks(), masks);
    EXPECT_EQ(key.Values(), values);
    EXPECT_EQ(key.ReadSpan(), 8U) << "a key shorter than a word is checked as one word";
}

TEST(FastKey, AnchorChoice) {
    struct AnchorCase {
        const char* name;
        std::string key;
        std::vector<std::size_t> anchors;  // offsets, in the order chosen
        bool verify;
    };
    const std::vector<AnchorCase> cases = {
        {"all wildcards: no anchor, no check", "????????", {}, false},
        {"one byte", "00", {0}, false},
        {"one byte among wildcards", "E8??????", {0}, false},
        {"one half byte", "?A??", {0}, false},
        {"rare byte first; zeros added until selective", "0000C70000", {2, 0, 4, 1}, true},
        {"equally rare bytes: the farthest two", "9E9E9E9E9E9E", {0, 5}, true},
        {"two positions are both anchors", "FF15", {1, 0}, false},
        {"nibbles only: all four, none left to check", "0?1?2?3?", {2, 3, 1, 0}, false},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FastKey key = Fast(c.key);
        EXPECT_EQ(AnchorOffsets(key), c.anchors);
        EXPECT_EQ(key.NeedsVerify(), c.verify);
        for (const KeyAnchor& anchor : key.Anchors()) {
            EXPECT_EQ(anchor.mask, key.Mask(anchor.offset));
            EXPECT_EQ(anchor.value, key.Value(anchor.offset));
        }
    }
}

TEST(FastKey, NeverMoreThanTheMaximumAnchors) {
    const FastKey key = Fast("0?0?0?0?0?0?0?0?0?0?");
    EXPECT_EQ(key.Anchors().size(), FastKey::kMaxAnchors);
    EXPECT_TRUE(key.NeedsVerify());
}

TEST(FastKey, EstimatedSharesRankBinaryData) {
    EXPECT_DOUBLE_EQ(FastKey::EstimatedShare(0x00, 0x00), 1.0);
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 0x00), FastKey::EstimatedShare(0xFF, 0xFF));
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 0xFF), FastKey::EstimatedShare(0xFF, 0x8B));
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 0x8B), FastKey::EstimatedShare(0xFF, 'a'));
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 'a'), FastKey::EstimatedShare(0xFF, 0x9E));
    EXPECT_GT(FastKey::EstimatedShare(0xF0, 0x00), FastKey::EstimatedShare(0xF0, 0xA0));
}

TEST(FastKey, WordCheckAgreesWithTheByteCheck) {
    // Lengths around the 8-byte words, so the last word overlaps the one before it.
    for (const std::string text : {"4D", "4D5A9000", "4D5A900003", "00112233445566778899AABBCCDDEE",
                                   "0?1?2?3?4?5?6?7?8?9?A?B?C?D?E?F??0?1?2?3"}) {
        SCOPED_TRACE(text);
        const FastKey key = Fast(text);
        std::vector<std::uint8_t> window(key.ReadSpan());
        for (std::size_t j = 0; j < key.Positions(); ++j) {
            window[j] = static_cast<std::uint8_t>(key.Value(j) | (0x5A & ~key.Mask(j)));
        }
        EXPECT_TRUE(key.Matches(window.data()));
        EXPECT_TRUE(key.MatchesWide(window.data()));
        for (std::size_t j = 0; j < key.Positions(); ++j) {
            if (key.Mask(j) == 0) {
                continue;
            }
            std::vector<std::uint8_t> changed = window;
            changed[j] = static_cast<std::uint8_t>(changed[j] ^ key.Mask(j));
            EXPECT_FALSE(key.Matches(changed.data())) << "position " << j;
            EXPECT_FALSE(key.MatchesWide(changed.data())) << "position " << j;
        }
    }
}

}  // namespace
}  // namespace hexpeek
