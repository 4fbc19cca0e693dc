// Hexadecimal text: uppercase, padded, never cut, taken as unsigned 32 bits.
#include <gtest/gtest.h>

#include "inttohex.h"

using namespace hexpeek;

// Compares IntToHex with a table of values and minimum widths: 0x5 at width 2 is padded to "05",
// while 0x10000000 at width 7 keeps all eight digits.
TEST(IntToHex, PadsAndGrowsButNeverCuts)
{
    struct Case {
        std::int64_t value;
        int digits;
        const char* text;
    };
    // -1 gives eight F's, not sixteen, although the parameter is 64 bits wide.
    const Case cases[] = {
        {0, 7, "0000000"},        {0x0FFFFFFF, 7, "FFFFFFF"}, {0x10000000, 7, "10000000"},
        {0xAB, 2, "AB"},          {0x5, 2, "05"},             {-1, 7, "FFFFFFFF"},
        {0x123, 1, "123"},        {0, 0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntToHex(c.value, c.digits), c.text) << c.value;
    }
}
