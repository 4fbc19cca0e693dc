// The "." rule of the default error display.
#include <gtest/gtest.h>

#include "cp932.h"
#include "exception.h"

using namespace hexpeek;

TEST(ErrorDisplay, AppendsAPeriodOnlyAfterCharactersAboveIt)
{
    struct Case {
        std::string message;
        std::string shown;
    };
    const std::string kaku = cp932::Text("書き込めません");
    const Case cases[] = {
        {"Disk full", "Disk full."},
        {"Error 5", "Error 5."},
        {"Done.", "Done."},
        {"(T_T)", "(T_T)"},
        {"trailing ", "trailing "},
        {"", ""},
        {kaku, kaku + "."},
        {"\x95\x5C", "\x95\x5C."},  // a double-byte character counts by its lead byte
        {"a\xB1", "a\xB1."},        // half-width katakana is above "." too
        {"a-", "a-"},               // "-" sorts below "."
        {"a/", "a/."},              // "/" sorts just above "."
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorDisplayText(c.message), c.shown) << c.message;
    }
}

TEST(ErrorDisplay, OutOfMemoryHasAMessage) { EXPECT_FALSE(EOutOfMemory().Message().empty()); }
