// Tests of the key compiler: which texts are accepted, the odd-count rule and the rows it fills.
#include "searchkey.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace hexpeek {
namespace {

using ValueSet = std::bitset<256>;

// The row of a fully given pair: exactly one byte value is accepted. A value of 256 or more makes
// the bitset throw std::out_of_range.
ValueSet One(unsigned value)
{
    ValueSet set;
    set.set(value);
    return set;
}

// Every value whose high half is `high`: high*16 .. high*16+15.
ValueSet HighHalf(unsigned high)
{
    ValueSet set;
    // The accepted values are contiguous: high 0xA sets 160 to 175, which is 0xA0 to 0xAF.
    for (unsigned low = 0; low < 16; ++low) {
        set.set(high * 16 + low);
    }
    return set;
}

// Every value whose low half is `low`: low, 16+low, .. 240+low.
ValueSet LowHalf(unsigned low)
{
    ValueSet set;
    // The accepted values lie 16 apart: low 0xA sets 10, 26 and so on up to 250, which is 0x0A to
    // 0xFA.
    for (unsigned high = 0; high < 16; ++high) {
        set.set(high * 16 + low);
    }
    return set;
}

ValueSet All() { return ValueSet{}.set(); }

// Reads the table back through its public accessors, checking the raw layout on the way.
std::vector<ValueSet> RowsOf(const AcceptTable& table)
{
    // Each set starts with no value accepted, and the inner loop then writes all 256 bits of it.
    std::vector<ValueSet> rows(table.Positions());
    for (std::size_t p = 0; p < table.Positions(); ++p) {
        for (unsigned v = 0; v < 256; ++v) {
            const std::int32_t flag = table.Row(p)[v];
            // The flag must be exactly 0 or 1, not merely nonzero. The checks here are EXPECT
            // because ASSERT returns without a value and would not compile in a function that
            // returns the rows.
            EXPECT_TRUE(flag == 0 || flag == 1) << "position " << p << " value " << v << " flag " << flag;
            EXPECT_EQ(table.Accepts(p, static_cast<std::uint8_t>(v)), flag == 1);
            // Any flag other than 1 is stored as not accepted, so a malformed flag can also show
            // up as a row difference in the calling test.
            rows[p].set(v, flag == 1);
        }
    }
    return rows;
}

// One key with its expected result. `rows` holds one set per byte position, so its size is half
// the length of `accepted`.
struct CompiledCase {
    const char* name;
    std::string key;
    std::string accepted;
    std::vector<ValueSet> rows;
};

TEST(CompileSearchKey, AcceptedKeysFillTheExpectedRows)
{
    // An even count is accepted as typed. With an odd count a 0 goes in before the last character,
    // not at the end: "4d5A?" becomes "4d5A0?", so its last position accepts 0x00 to 0x0F, and
    // "ABC" ends in 0x0C rather than 0xC0.
    const std::vector<CompiledCase> cases = {
        {"two digit pairs", "4D5A", "4D5A", {One(0x4D), One(0x5A)}},
        {"lower case digits", "4d5a", "4d5a", {One(0x4D), One(0x5A)}},
        {"odd count ends in wildcard", "4d5A?", "4d5A0?", {One(0x4D), One(0x5A), HighHalf(0x0)}},
        {"odd count ends in digit", "ABC", "AB0C", {One(0xAB), One(0x0C)}},
        {"lone wildcard", "?", "0?", {HighHalf(0x0)}},
        {"lone digit", "7", "07", {One(0x07)}},
        {"odd count after wildcard", "12?", "120?", {One(0x12), HighHalf(0x0)}},
        {"three wildcards", "???", "??0?", {All(), HighHalf(0x0)}},
        {"double wildcard", "??", "??", {All()}},
        {"high half given", "A?", "A?", {HighHalf(0xA)}},
        {"low half given", "?A", "?A", {LowHalf(0xA)}},
        {"high half F", "F?", "F?", {HighHalf(0xF)}},
        {"low half F", "?F", "?F", {LowHalf(0xF)}},
        {"worked example key", "4d5a?0", "4d5a?0", {One(0x4D), One(0x5A), LowHalf(0x0)}},
        {"extreme values", "00FFff", "00FFff", {One(0x00), One(0xFF), One(0xFF)}},
        {"every digit",
         "0123456789abcdefABCDEF",
         "0123456789abcdefABCDEF",
         {One(0x01), One(0x23), One(0x45), One(0x67), One(0x89), One(0xAB), One(0xCD), One(0xEF), One(0xAB), One(0xCD),
          One(0xEF)}},
    };
    for (const CompiledCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CompiledKey result = CompileSearchKey(c.key);
        ASSERT_EQ(result.status, KeyStatus::Compiled);
        EXPECT_EQ(result.accepted, c.accepted);
        // The sizes must agree before the loop below indexes `c.rows` by the table's positions. A
        // failed ASSERT ends the whole test, so later cases do not run.
        ASSERT_EQ(result.table.Positions(), c.rows.size());
        const std::vector<ValueSet> rows = RowsOf(result.table);
        for (std::size_t p = 0; p < rows.size(); ++p) {
            EXPECT_EQ(rows[p], c.rows[p]) << "position " << p;
        }
    }
}

TEST(CompileSearchKey, LetterCaseChangesOnlyTheAcceptedText)
{
    const CompiledKey lower = CompileSearchKey("4d5a?b");
    const CompiledKey upper = CompileSearchKey("4D5A?B");
    // Letter case may survive only in the accepted text; both spellings must give equal tables.
    EXPECT_EQ(lower.table, upper.table);
    EXPECT_EQ(lower.accepted, "4d5a?b");
    EXPECT_EQ(upper.accepted, "4D5A?B");
}

TEST(CompileSearchKey, EmptyTextIsEmptyNotInvalid)
{
    const CompiledKey result = CompileSearchKey("");
    // Empty has its own status so that a caller can tell a missing key from a mistyped one,
    // although both leave no text and no positions.
    EXPECT_EQ(result.status, KeyStatus::Empty);
    EXPECT_EQ(result.accepted, "");
    EXPECT_EQ(result.table.Positions(), 0u);
}

TEST(CompileSearchKey, AnyByteOutsideTheKeyCharactersMakesTheKeyInvalid)
{
    struct InvalidCase {
        const char* name;
        std::string key;
    };
    // The keys with NUL are built with an explicit length, since a plain literal would end at the
    // first NUL. One literal is split after \0 because a following 5 would be read as part of the
    // same octal escape.
    const std::vector<InvalidCase> cases = {
        {"blank between bytes", "4D 5A"},
        {"leading blank", " 4D5A"},
        {"trailing blank", "4D5A "},
        {"lone blank", " "},
        {"tab", "4D\t5A"},
        {"hex prefix", "0x4D"},
        {"comma", "4D,5A"},
        {"hyphen", "4D-5A"},
        {"letter past f", "4G"},
        {"full-width digits (CP932 0x82 0x4F, 0x82 0x50)", "\x82\x4F\x82\x50"},
        {"full-width digit after a valid pair", "4D\x82\x4F"},
        {"half-width katakana", "\xB1"},
        {"NUL inside the text", std::string("4D\0"
                                            "5A",
                                            5)},
        {"trailing NUL", std::string("4D5A\0", 5)},
        {"lone NUL", std::string(1, '\0')},
        {"bad byte far past 254 characters", std::string(1000, 'A') + "x"},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CompiledKey result = CompileSearchKey(c.key);
        EXPECT_EQ(result.status, KeyStatus::Invalid);
        // Nothing of a valid beginning may remain: "4D 5A" starts with a good pair, yet both the
        // text and the table must be empty.
        EXPECT_EQ(result.accepted, "");
        EXPECT_EQ(result.table.Positions(), 0u);
    }
}

// The row a character pair describes, worked out from the digits' values independently.
ValueSet ExpectedRow(char high, char low)
{
    // The character is copied into a string because strtoul needs terminated text. It answers 0
    // for '?', so wildcards have to be sorted out before this is called.
    const auto digit = [](char c) {
        return static_cast<unsigned>(std::strtoul(std::string(1, c).c_str(), nullptr, 16));
    };
    if (high == '?' && low == '?') {
        return All();
    }
    if (high == '?') {
        return LowHalf(digit(low));
    }
    if (low == '?') {
        return HighHalf(digit(high));
    }
    // For '4' and 'D' this is 4 * 16 + 13 = 77, which is 0x4D.
    return One(digit(high) * 16 + digit(low));
}

TEST(CompileSearchKey, LongKeysAreCompiledInFull)
{
    const std::string characters = "0123456789abcdefABCDEF?";
    struct LengthCase {
        std::size_t length;
        // Half the length, rounded up, because an odd key gains one character: 253 and 254 both
        // give 127.
        std::size_t positions;
    };
    // 253 and 254 are the longest keys of the classic fixed buffers; 255 and beyond must not be cut.
    const std::vector<LengthCase> cases = {{253, 127}, {254, 127}, {255, 128}, {256, 128}, {1000, 500}, {1001, 501}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::string key;
        for (std::size_t i = 0; i < c.length; ++i) {
            // A stride coprime to 23 pairs every character with many different neighbours.
            key += characters[(i * 7) % characters.size()];
        }
        std::string accepted = key;
        if (accepted.size() % 2 != 0) {
            // Inserting at size - 1 puts the 0 in front of the last character, so a key of 253
            // characters grows to 254 and its last pair is 0 plus that character.
            accepted.insert(accepted.size() - 1, "0");
        }

        const CompiledKey result = CompileSearchKey(key);
        ASSERT_EQ(result.status, KeyStatus::Compiled);
        EXPECT_EQ(result.accepted, accepted);
        ASSERT_EQ(result.table.Positions(), c.positions);
        const std::vector<ValueSet> rows = RowsOf(result.table);
        for (std::size_t p = 0; p < rows.size(); ++p) {
            // Position p comes from characters 2p and 2p + 1 of the padded text, not of the typed
            // key. The ASSERT stops at the first wrong row, so a shifted key does not report
            // hundreds of failures.
            ASSERT_EQ(rows[p], ExpectedRow(accepted[2 * p], accepted[2 * p + 1])) << "position " << p;
        }
    }
}

}  // namespace
}  // namespace hexpeek
