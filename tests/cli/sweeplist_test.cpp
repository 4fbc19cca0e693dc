// The sweep's list: the walk's order for its takers, the names let go once taken, the walk held back by slow takers.
#include "sweeplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "parallelfor.h"
#include "tempdir.h"

namespace hexpeek::cli {
namespace {

// A folder of `count` empty files, 000.bin on, and their paths in the walk's order.
std::vector<std::string> FolderOf(const test::TempDir& dir, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f/%03d.bin", i);
        std::filesystem::create_directories(dir.Path() / "f");
        paths.push_back(dir.Write(name, ""));
    }
    return paths;
}

// A taker slower than the walk: the walk waits for it, holding at most the entries allowed ahead
// and one hand-over, and every entry comes in order all the same.
TEST(SweepList, ASlowTakerHoldsTheWalkBackAndGetsEveryEntryInOrder)
{
    const test::TempDir dir;
    const std::vector<std::string> paths = FolderOf(dir, 400);
    constexpr std::size_t kAhead = 16;
    SweepList list({(dir.Path() / "f").string()}, true, false, kAhead);
    std::vector<std::string> taken;
    std::size_t mostHeld = 0;
    std::atomic<bool> taking{false};
    ParallelFor(2, 2, [&](std::size_t part, std::stop_token) {
        if (part == 0) {
            // As in a sweep, the taker says so before the walk is far (a minute at most, so that a
            // taker that never came fails the test instead of hanging it).
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!taking.load() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
            }
            list.List();
            return;
        }
        list.Taking();
        taking = true;
        SweepList::Entry entry;
        for (std::size_t i = 0; list.Get(i, entry); ++i) {
            taken.push_back(entry.path);
            if (i % 50 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the walk runs ahead meanwhile
                mostHeld = std::max(mostHeld, list.Held());
            }
        }
    });
    EXPECT_EQ(taken, paths);
    EXPECT_LE(mostHeld, kAhead + 64) << "the walk ran ahead of its taker, or kept what was taken";
    EXPECT_EQ(list.Held(), 0U) << "entries taken were kept";
}

// Where no taker runs beside it (no helper could be had), the walk lists everything before any is
// taken: it must not wait for a taker that has not begun.
TEST(SweepList, AWalkWithNoTakerYetListsEverything)
{
    const test::TempDir dir;
    const std::vector<std::string> paths = FolderOf(dir, 200);
    SweepList list({(dir.Path() / "f").string()}, true, false, 16);
    list.List();
    EXPECT_EQ(list.Held(), paths.size());
    SweepList::Entry entry;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(list.Get(i, entry));
        EXPECT_EQ(entry.path, paths[i]);
    }
    EXPECT_FALSE(list.Get(paths.size(), entry));
}

}  // namespace
}  // namespace hexpeek::cli
