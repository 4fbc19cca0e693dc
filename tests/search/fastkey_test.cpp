// Tests of the fast key: masks and values per position, anchor choice, and the word check.
#include "fastkey.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hexpeek {
namespace {

FastKey Fast(const std::string& text) { return FastKey(CompileSearchKey(text)); }

TEST(FastKey, MasksAndValuesOfEveryKind)
{
    const FastKey key = Fast("4D4????A?");  // odd: the last pair becomes 0?
    ASSERT_EQ(key.Positions(), 5U);
    const std::vector<std::uint8_t> masks = {0xFF, 0xF0, 0x00, 0x0F, 0xF0};
    const std::vector<std::uint8_t> values = {0x4D, 0x40, 0x00, 0x0A, 0x00};
    EXPECT_EQ(key.Masks(), masks);
    EXPECT_EQ(key.Values(), values);
    EXPECT_EQ(key.ReadSpan(), 8U) << "a key shorter than a word is checked as one word";
}

// What any choice of anchors must give, whatever the frequency table ranks first: anchors on
// distinct positions that are not "??", with those positions' masks and values, a check exactly when
// some checked position is left out, and no anchor at all only for a key of wildcards alone. Which
// positions win is the table's business and is not pinned here; the scans' tests hold the results.
TEST(FastKey, AnchorsAreCheckedPositionsAndTheVerifyFlagCoversTheRest)
{
    for (const std::string text : {"????????", "00", "E8??????", "?A??", "0000C70000", "9E9E9E9E9E9E", "FF15",
                                   "0?1?2?3?", "4D5A9000", "4D5A??00", "??????9E", "00112233445566778899AABBCCDDEEFF",
                                   "0?0102??0304?5060708090A0B0C0D0E0F1011", "FF??FF??FF??FF??FF??FF??FF??FF??"}) {
        SCOPED_TRACE(text);
        const FastKey key = Fast(text);
        std::vector<bool> anchored(key.Positions(), false);
        for (const KeyAnchor& anchor : key.Anchors()) {
            ASSERT_LT(anchor.offset, key.Positions());
            EXPECT_NE(key.Mask(anchor.offset), 0) << "an anchor on a \"??\" position";
            EXPECT_FALSE(anchored[anchor.offset]) << "two anchors on one position";
            anchored[anchor.offset] = true;
            EXPECT_EQ(anchor.mask, key.Mask(anchor.offset));
            EXPECT_EQ(anchor.value, key.Value(anchor.offset));
        }
        bool leftOut = false;
        bool anyChecked = false;
        for (std::size_t j = 0; j < key.Positions(); ++j) {
            anyChecked = anyChecked || key.Mask(j) != 0;
            leftOut = leftOut || (key.Mask(j) != 0 && !anchored[j]);
        }
        EXPECT_EQ(key.NeedsVerify(), leftOut);
        EXPECT_EQ(key.Anchors().empty(), !anyChecked);
        EXPECT_LE(key.Anchors().size(), FastKey::kMaxAnchors);
    }
}

TEST(FastKey, NeverMoreThanTheMaximumAnchors)
{
    const FastKey key = Fast("0?0?0?0?0?0?0?0?0?0?");
    EXPECT_EQ(key.Anchors().size(), FastKey::kMaxAnchors);
    EXPECT_TRUE(key.NeedsVerify());
}

TEST(FastKey, EstimatedSharesRankBinaryData)
{
    EXPECT_DOUBLE_EQ(FastKey::EstimatedShare(0x00, 0x00), 1.0);
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 0x00), FastKey::EstimatedShare(0xFF, 0xFF));
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 0xFF), FastKey::EstimatedShare(0xFF, 0x8B));
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 0x8B), FastKey::EstimatedShare(0xFF, 'a'));
    EXPECT_GT(FastKey::EstimatedShare(0xFF, 'a'), FastKey::EstimatedShare(0xFF, 0x9E));
    EXPECT_GT(FastKey::EstimatedShare(0xF0, 0x00), FastKey::EstimatedShare(0xF0, 0xA0));
}

}  // namespace
}  // namespace hexpeek
