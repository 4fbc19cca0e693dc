// Keys as they are pasted, read into the window's form, and the column named where one is wrong.
#include "pastedkey.h"

#include <gtest/gtest.h>

namespace hexpeek::cli {
namespace {

TEST(PastedKey, EveryPastedFormReadsAsTheWindowWouldHaveItTyped)
{
    const struct {
        const char* given;
        const char* key;
    } cases[] = {
        {"4889??24", "4889??24"},  // the window's own form goes through as it is
        {"ABC", "ABC"},            // an odd count too: the key compiler pads it, as the window does
        {"4d5a", "4d5a"},          // case as given
        {"48 89 ?? 24", "4889??24"},
        {"  48\t89  ", "4889"},
        {"48-89-?"
         "?-24",
         "4889??24"},  // split: "??-" would be a trigraph
        {"48:89", "4889"},
        {"0x48,0x89", "4889"},
        {"0x48, 0X89", "4889"},
        {"\\x48\\x89", "4889"},
        {"\\x48 \\X?9", "48?9"},
        {"{48 89 ?? 24}", "4889??24"},
        {" { 4889 } ", "4889"},
        {"4889 ??24", "4889??24"},        // a hex dump's groups of two bytes
        {"{48 89\n ?? 24}", "4889??24"},  // a rule file's string over two lines
        {"48 89 5A\r\n", "48895A"},       // a line copied with its line end
        {"{}", ""},                       // nothing in the braces: an empty key, skipped as the window skips it
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const PastedKey read = ReadPastedKey(c.given);
        EXPECT_EQ(read.problem, PastedKey::Problem::None);
        EXPECT_EQ(read.key, c.key);
    }
}

TEST(PastedKey, AWrongKeyNamesTheColumnAndTheCharacter)
{
    using Problem = PastedKey::Problem;
    const struct {
        const char* given;
        Problem problem;
        std::size_t column;
        const char* character;
    } cases[] = {
        {"4G", Problem::Character, 2, "G"},
        {"48 8 9", Problem::OddDigits, 4, ""},  // a byte of one digit is never guessed at
        {"48 ?", Problem::OddDigits, 4, ""},
        {"0x488", Problem::OddDigits, 5, ""},  // 0x takes one byte: a 16-bit value's order is not ours to guess
        {"0x4", Problem::OddDigits, 3, ""},
        {"0x", Problem::OddDigits, 1, ""},
        {"0xZZ", Problem::Character, 3, "Z"},
        {"\\x48\\x8", Problem::OddDigits, 7, ""},
        {"\\x48x89", Problem::Character, 5, "x"},
        {"48\\x89", Problem::Character, 3, "\\"},
        {"{48 89", Problem::Character, 1, "{"},
        {"48 89}", Problem::Character, 6, "}"},
        {"48 {89}", Problem::Character, 4, "{"},
        {"４１", Problem::Character, 1, "４"},  // full-width digits: a column counts characters
        {"41 42😀", Problem::Character, 6, "😀"},
        {"データ 41 4", Problem::Character, 1, "デ"},
        {"41;42", Problem::Character, 3, ";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const PastedKey read = ReadPastedKey(c.given);
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_EQ(read.column, c.column);
        if (c.problem == Problem::Character) {
            EXPECT_EQ(read.character, c.character);
        }
        EXPECT_EQ(read.key, "");
    }
}

TEST(PastedKey, TextsBecomeTheirBytesAndWideTextsUtf16le)
{
    EXPECT_EQ(KeyOfBytes("MZ"), "4D5A");
    EXPECT_EQ(KeyOfBytes(std::string("\0\xFF", 2)), "00FF");
    EXPECT_EQ(KeyOfBytes(Utf16le("Hi")), "48006900");
    EXPECT_EQ(KeyOfBytes(Utf16le("é")), "E900");
    EXPECT_EQ(KeyOfBytes(Utf16le("データ")), "C730FC30BF30");
    EXPECT_EQ(KeyOfBytes(Utf16le("😀")), "3DD800DE");  // beyond the first plane: a surrogate pair
}

}  // namespace
}  // namespace hexpeek::cli
