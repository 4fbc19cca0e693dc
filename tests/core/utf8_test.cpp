// The UTF-8 well-formedness rule at its edges: overlong forms, surrogates, the last code point, cut sequences.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace hexpeek {
namespace {

TEST(Utf8, CharLengthsAtTheEdgesOfEachForm)
{
    struct Case {
        std::string bytes;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", 1},
        {"\xC2\x80", 2},
        {"\xC1\xBF", 0},  // the first two-byte form; an overlong one
        {"\xE0\xA0\x80", 3},
        {"\xE0\x9F\xBF", 0},  // the first three-byte form; overlong
        {"\xED\x9F\xBF", 3},
        {"\xED\xA0\x80", 0},  // just below the surrogates; a surrogate
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xF4\x90\x80\x80", 0},  // U+10FFFF; beyond it
        {"\xE3\x81", 0},
        {"\x80", 0},  // cut short; a stray continuation byte
        {"\xFF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(utf8::CharLength(c.bytes, 0), c.length);
        EXPECT_EQ(utf8::IsValid(c.bytes), c.length == c.bytes.size());
    }
    EXPECT_TRUE(utf8::IsValid(""));
    EXPECT_TRUE(utf8::IsValid("a\xE3\x81\x82z"));
    EXPECT_FALSE(utf8::IsValid("a\xE3\x81\x82\xFFz"));
}

}  // namespace
}  // namespace hexpeek
