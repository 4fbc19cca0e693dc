// Code page 932 conversions: exact bytes both ways, and refusal of what cannot be represented.
#include <gtest/gtest.h>

#include "cp932.h"

using namespace hexpeek;

TEST(Cp932, ConvertsJapaneseBothWaysByteForByte)
{
    struct Case {
        const char* utf8;
        const char* cp932;
    };
    const Case cases[] = {
        {"表", "\x95\x5C"},  // trail byte equal to "\"
        {"ソ", "\x83\x5C"},
        {"ｱ", "\xB1"},  // half-width katakana is one byte
        {"練習プログラム", "\x97\xFB\x8F\x4B\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80"},
        {"a\\b~", "a\\b~"},  // ASCII stays ASCII, backslash included
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(cp932::FromUtf8(c.utf8), std::string(c.cp932));
        EXPECT_EQ(cp932::ToUtf8(c.cp932), std::string(c.utf8));
    }
}

TEST(Cp932, RefusesWhatItCannotRepresentInsteadOfGuessing)
{
    EXPECT_FALSE(cp932::FromUtf8("€"));
    EXPECT_FALSE(cp932::FromUtf8("4D\xF0\x9F\x98\x80"));  // an emoji after valid digits
    EXPECT_FALSE(cp932::FromUtf8("\xFF\xFE"));            // not UTF-8 at all
    // Characters the C library would map one way only or drop: none may stand for something else.
    EXPECT_FALSE(
        cp932::FromUtf8("a\xC2\xA5"
                        "b"));                      // ¥ would become "\"
    EXPECT_FALSE(cp932::FromUtf8("\xE2\x80\xBE"));  // ‾ would become "~"
    EXPECT_FALSE(
        cp932::FromUtf8("a\xF3\xA0\x80\x81"
                        "b"));  // a tag character would vanish
}

TEST(Cp932, InvalidBytesDisplayAsReplacementCharacters)
{
    EXPECT_EQ(cp932::ToUtf8("a\x81"), "a\xEF\xBF\xBD");  // a lead byte with nothing after it
    EXPECT_EQ(cp932::ToUtf8("\xA0"
                            "b"),
              "\xEF\xBF\xBD"
              "b");
}

TEST(Cp932, LastCharStartCountsDoubleByteCharactersWhole)
{
    EXPECT_EQ(cp932::LastCharStart("abc"), 2u);
    EXPECT_EQ(cp932::LastCharStart("a\x95\x5C"), 1u);  // 表: the trail byte is not a character of its own
    EXPECT_EQ(cp932::LastCharStart("\x95\x5C"
                                   "."),
              2u);
}
