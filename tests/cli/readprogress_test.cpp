// The read-progress calls of the whole-file read, which the command line's progress line is fed by.
#include <gtest/gtest.h>

#include <vector>

#include "../load/tempdir.h"
#include "datafile.h"
#include "exception.h"

using namespace hexpeek;
using hexpeek::test::TempDir;

TEST(ReadProgress, RisingTotalsInStepsOfAtMost64MiBEndingAtTheSize)
{
    constexpr ByteCount kStep = ByteCount{64} << 20;
    const TempDir dir;
    struct Case {
        ByteCount fileSize;
        std::size_t leastCalls;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 1}, Case{kStep, 1}, Case{2 * kStep + 5, 3}}) {
        SCOPED_TRACE(c.fileSize);
        const auto bytes = static_cast<std::uintmax_t>(c.fileSize);
        const std::string name = dir.Sparse("f" + std::to_string(c.fileSize), bytes);
        std::vector<ByteCount> totals;
        const DataFile loaded = ReadDataFile(name, c.fileSize, [&](ByteCount readSoFar) { totals.push_back(readSoFar); });
        EXPECT_EQ(loaded.size, c.fileSize);
        EXPECT_GE(totals.size(), c.leastCalls);
        ByteCount previous = 0;
        for (const ByteCount total : totals) {
            EXPECT_GT(total, previous);
            EXPECT_LE(total - previous, kStep);
            previous = total;
        }
        EXPECT_EQ(previous, c.fileSize);
    }
}

TEST(ReadProgress, AThrowingCallbackEndsTheRead)
{
    const TempDir dir;
    const std::string name = dir.Write("f", "abc");
    EXPECT_THROW((void)ReadDataFile(name, 3, [](ByteCount) { throw Exception("stop"); }), Exception);
}
