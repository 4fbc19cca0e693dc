// Tests of the log line formats: IntToHex, the frame lines and hand-formatted hit lines.
#include "loglines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hexpeek {
namespace {

// Pins the text of search log lines by comparing each result with a literal, a computed string or
// a computed length. The number and frame-line helpers are called on the class itself, while hit
// lines come from an object that several calls share, so a line must not depend on the one before
// it. The test of all 256 byte values builds its expected text with IntToHex, so it proves little
// unless the padding test passes too.
TEST(SearchLogLines, IntToHexPadsToTheDigitCountAndNeverCuts) {
    struct HexCase {
        std::uint32_t value;
        int digits;
        const char* text;
    };
    // The digit count is a minimum: 0x1234 at 2 keeps four digits, and 0 or -1 adds no padding,
    // though zero still prints as "0". Padding stops at 32 characters, which is what a count of
    // 1000 gives.
    const std::vector<HexCase> cases = {
        {0x0, 7, "0000000"},          {0x1, 7, "0000001"},       {0x0FFFFFFF, 7, "FFFFFFF"},
        {0x10000000, 7, "10000000"},  {0xFFFFFFFF, 7, "FFFFFFFF"}, {0xDEADBEEF, 8, "DEADBEEF"},
        {0xAB, 2, "AB"},              {0x5, 2, "05"},            {0x1234, 2, "1234"},
        {0x0, 0, "0"},                {0xABC, -1, "ABC"},        {0x1F, 10, "000000001F"},
        {0xFFFFFFFF, 12, "0000FFFFFFFF"}, {0x1, 1000, "00000000000000000000000000000001"},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(SearchLogLines::IntToHex(c.value, c.digits), c.text) << "value " << c.value << " digits " << c.digits;
    }
}

TEST(SearchLogLines, FrameLines) {
    EXPECT_EQ(SearchLogLines::kSeparator, std::string(58, '-'));
    EXPECT_EQ(SearchLogLines::kStart, "[SrchStrt]");
    EXPECT_EQ(SearchLogLines::kEnd, "[SrchEnd]");
    EXPECT_EQ(SearchLogLines::FileLine("D:\\data\\sample.bin"), "File:D:\\data\\sample.bin");
    EXPECT_EQ(SearchLogLines::FileLine(""), "File:");
    // A CP932 name whose second byte is 0x5C stays byte for byte.
    EXPECT_EQ(SearchLogLines::FileLine("D:\\\x95\x5C\\a.txt"), "File:D:\\\x95\x5C\\a.txt");
    // Unlike "File:", this prefix ends in a blank, and the key's letter case is kept.
    EXPECT_EQ(SearchLogLines::KeyLine("4d5a?0"), "Key: 4d5a?0");
    EXPECT_EQ(SearchLogLines::KeyLine("AB0C"), "Key: AB0C");
}

TEST(SearchLogLines, HitLineShowsOffsetAndBytes) {
    struct HitCase {
        ByteOffset offset;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    // Offsets take seven digits up to 0x0FFFFFFF and eight from 0x10000000, which shifts the bytes
    // one column right. A blank follows each byte, the last included, so a hit without bytes still
    // ends in the blank after the colon.
    const std::vector<HitCase> cases = {
        {0, {0xAA, 0xAA}, "  0000000: AA AA "},
        {1, {0x4D, 0x5A, 0x90}, "  0000001: 4D 5A 90 "},
        {0x0FFFFFFF, {0x00, 0xFF}, "  FFFFFFF: 00 FF "},
        {0x10000000, {0xab}, "  10000000: AB "},
        {0x7FFFFFFF, {0x0A}, "  7FFFFFFF: 0A "},
        {0x12, {}, "  0000012: "},
    };
    SearchLogLines lines;
    for (const HitCase& c : cases) {
        EXPECT_EQ(lines.HitLine(c.offset, c.bytes.data(), c.bytes.size()), c.line) << "offset " << c.offset;
    }
}

TEST(SearchLogLines, HitLineWritesEveryByteValueAsTwoUppercaseDigits) {
    std::vector<std::uint8_t> bytes(256);
    std::string expected = "  0000000: ";
    // The counter is wider than a byte because an 8-bit one would wrap from 255 to 0 and never end
    // the loop.
    for (unsigned v = 0; v < 256; ++v) {
        bytes[v] = static_cast<std::uint8_t>(v);
        expected += SearchLogLines::IntToHex(v, 2) + " ";
    }
    SearchLogLines lines;
    EXPECT_EQ(lines.HitLine(0, bytes.data(), bytes.size()), expected);
}

TEST(SearchLogLines, ReusedBufferLeavesNothingOfALongerLine) {
    const std::vector<std::uint8_t> longBytes(40, 0xEE);
    const std::vector<std::uint8_t> shortBytes = {0x01};
    SearchLogLines lines;
    // Two blanks, eight offset digits, colon and blank, then three characters for each of 40
    // bytes: 132 in all.
    EXPECT_EQ(lines.HitLine(0x10000000, longBytes.data(), longBytes.size()).size(), 2u + 8 + 2 + 3 * 40);
    EXPECT_EQ(lines.HitLine(3, shortBytes.data(), shortBytes.size()), "  0000003: 01 ");
    // Only two of the 40 bytes are passed, so the size argument alone must bound the line.
    EXPECT_EQ(lines.HitLine(0x0FFFFFFF, longBytes.data(), 2), "  FFFFFFF: EE EE ");
}

}  // namespace
}  // namespace hexpeek
