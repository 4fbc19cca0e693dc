// Tests of the log line formats: the frame lines and hand-formatted hit lines.
#include "hitlineprinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hexpeek {
namespace {

TEST(HitLinePrinter, FrameLines)
{
    EXPECT_EQ(HitLinePrinter::kSeparator, std::string(58, '-'));
    EXPECT_EQ(HitLinePrinter::kStart, "[SrchStrt]");
    EXPECT_EQ(HitLinePrinter::kEnd, "[SrchEnd]");
    EXPECT_EQ(HitLinePrinter::FileLine("D:\\data\\sample.bin"), "File:D:\\data\\sample.bin");
    EXPECT_EQ(HitLinePrinter::FileLine(""), "File:");
    // A CP932 name whose second byte is 0x5C stays byte for byte.
    EXPECT_EQ(HitLinePrinter::FileLine("D:\\\x95\x5C\\a.txt"), "File:D:\\\x95\x5C\\a.txt");
    // The key is shown as typed: letter case and wildcards stay as they are.
    EXPECT_EQ(HitLinePrinter::KeyLine("4d5a?0"), "Key: 4d5a?0");
    EXPECT_EQ(HitLinePrinter::KeyLine("AB0C"), "Key: AB0C");
}

TEST(HitLinePrinter, HitLineShowsOffsetAndBytes)
{
    struct HitCase {
        ByteOffset offset;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    // Offsets are padded to 7 digits and take an eighth only from 0x10000000 on. Every byte is
    // followed by a space, the last one too, and a hit without bytes still keeps the space after
    // its colon.
    const std::vector<HitCase> cases = {
        {0, {0xAA, 0xAA}, "  0000000: AA AA "},          {1, {0x4D, 0x5A, 0x90}, "  0000001: 4D 5A 90 "},
        {0x0FFFFFFF, {0x00, 0xFF}, "  FFFFFFF: 00 FF "}, {0x10000000, {0xab}, "  10000000: AB "},
        {0x7FFFFFFF, {0x0A}, "  7FFFFFFF: 0A "},         {0x12, {}, "  0000012: "},
    };
    HitLinePrinter lines;
    for (const HitCase& c : cases) {
        EXPECT_EQ(lines.HitLine(c.offset, c.bytes.data(), c.bytes.size()), c.line) << "offset " << c.offset;
    }
}

TEST(HitLinePrinter, HitLineWritesEveryByteValueAsTwoUppercaseDigits)
{
    std::vector<std::uint8_t> bytes(256);
    std::string expected = "  0000000: ";
    for (unsigned v = 0; v < 256; ++v) {
        bytes[v] = static_cast<std::uint8_t>(v);
        // The high half of the byte comes first: 0x4D gives '4', then 'D'.
        expected += "0123456789ABCDEF"[v >> 4];
        expected += "0123456789ABCDEF"[v & 0xF];
        expected += ' ';
    }
    HitLinePrinter lines;
    EXPECT_EQ(lines.HitLine(0, bytes.data(), bytes.size()), expected);
}

TEST(HitLinePrinter, ReusedBufferLeavesNothingOfALongerLine)
{
    const std::vector<std::uint8_t> longBytes(40, 0xEE);
    const std::vector<std::uint8_t> shortBytes = {0x01};
    HitLinePrinter lines;
    // The longest line comes first, 132 characters, so the 14 and 17 characters of the next two
    // would show any leftover tail or stale length.
    EXPECT_EQ(lines.HitLine(0x10000000, longBytes.data(), longBytes.size()).size(), 2u + 8 + 2 + 3 * 40);
    EXPECT_EQ(lines.HitLine(3, shortBytes.data(), shortBytes.size()), "  0000003: 01 ");
    EXPECT_EQ(lines.HitLine(0x0FFFFFFF, longBytes.data(), 2), "  FFFFFFF: EE EE ");
}

}  // namespace
}  // namespace hexpeek

namespace hexpeek {

// The lengths the store, the streamed search and the buffers are sized by are the lengths written,
// at every change of the offset's digits up to the largest offset.
TEST(HitLinePrinter, LengthsAreWhatIsWrittenAtEveryNumberOfDigits)
{
    const std::uint8_t bytes[4] = {0x4D, 0x5A, 0x90, 0x00};
    // These offsets have 7, 7, 8, 8, 9, 15 and 16 digits, so both sides of the first two changes
    // of width are covered.
    for (const std::uint64_t offset :
         {std::uint64_t{0}, std::uint64_t{0x0FFFFFFF}, std::uint64_t{0x10000000}, std::uint64_t{0xFFFFFFFF},
          std::uint64_t{0x100000000}, std::uint64_t{1} << 56, ~std::uint64_t{0}}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
            SCOPED_TRACE(std::to_string(offset) + ", " + std::to_string(count) + " bytes");
            // The eight extra '#' characters keep line[written] inside the string even for the
            // longest line, and reveal a write one past the end.
            std::string line(MaxHitLineLength(count) + 8, '#');
            // The writer returns the position after its last character and adds no terminator, so
            // the length is the distance from the start.
            const char* end = WriteWideHitLine(offset, bytes, count, line.data());
            const auto written = static_cast<std::size_t>(end - line.data());
            EXPECT_EQ(written, HitLineLength(offset, count));
            EXPECT_LE(written, MaxHitLineLength(count));
            EXPECT_EQ(line[written], '#') << "written past the line";
        }
    }
    // The largest offset has 16 digits, so its line reaches the maximum exactly: 2 + 16 + 2 + 3 *
    // 2 = 26. A maximum that was merely large enough would fail here.
    EXPECT_EQ(HitLineLength(~std::uint64_t{0}, 2), MaxHitLineLength(2));
    // 2 + 7 + 2 + 3 * 4 = 23, a fixed number that does not depend on the other length functions.
    EXPECT_EQ(HitLineLength(0, 4), 23u);
}

}  // namespace hexpeek
