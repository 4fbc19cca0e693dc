// The read-progress calls of the whole-file read, which the command line's progress line is fed by.
#include <gtest/gtest.h>

#include <vector>

#include "tempdir.h"
#include "datafile.h"
#include "exception.h"

using namespace hexpeek;
using hexpeek::test::TempDir;

// Several threads read at once, so how far apart the calls come depends on how the threads were
// scheduled; what holds every time is that the totals rise and end at the size.
TEST(ReadProgress, RisingTotalsEndingAtTheSize)
{
    constexpr ByteCount kMiB = ByteCount{1} << 20;
    const TempDir dir;
    for (const ByteCount fileSize : {ByteCount{0}, ByteCount{5}, 64 * kMiB, 128 * kMiB + 5}) {
        SCOPED_TRACE(fileSize);
        const std::string name = dir.Sparse("f" + std::to_string(fileSize), static_cast<std::uintmax_t>(fileSize));
        std::vector<ByteCount> totals;
        const DataFile loaded = ReadDataFile(name, fileSize, [&](ByteCount readSoFar) { totals.push_back(readSoFar); });
        EXPECT_EQ(loaded.size, fileSize);
        EXPECT_EQ(totals.empty(), fileSize == 0);
        ByteCount previous = 0;
        for (const ByteCount total : totals) {
            EXPECT_GT(total, previous);
            previous = total;
        }
        EXPECT_EQ(previous, fileSize);
    }
}

TEST(ReadProgress, AThrowingCallbackEndsTheRead)
{
    const TempDir dir;
    const std::string name = dir.Write("f", "abc");
    EXPECT_THROW((void)ReadDataFile(name, 3, [](ByteCount) { throw Exception("stop"); }), Exception);
}
