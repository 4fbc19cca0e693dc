// The sweep's list: the walk's order for its takers, the names let go once taken, the walk held back by slow takers.
#include "sweeplist.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filedescriptor.h"
#include "parallelfor.h"
#include "tempdir.h"

namespace hexpeek {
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

// A list of names is read as the walk goes: the first names are taken while its writer has not
// ended it (a list read whole first would make them wait for the end), and a folder in it is walked.
TEST(SweepList, ANamesListIsReadAsItComes)
{
    const test::TempDir dir;
    const std::vector<std::string> files = FolderOf(dir, 3);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string names;
    for (int i = 0; i < 200; ++i) {
        names += "n" + std::to_string(i) + "\n";
    }
    names += "\n" + (dir.Path() / "f").string();  // an empty name, then a folder with no newline after
    ASSERT_EQ(write(ends[1], names.data(), names.size()), static_cast<ssize_t>(names.size()));
    SweepList list({"first"}, true, false, SweepList::kMostAhead, {ends[0], '\n', "list"});
    std::vector<std::string> taken;
    std::atomic<bool> stillOpen{true};
    bool takenBeforeTheEnd = false;
    ParallelFor(3, 3, [&](std::size_t part, std::stop_token) {
        if (part == 0) {
            list.Taking();
            list.List();
        } else if (part == 1) {
            SweepList::Entry entry;
            for (std::size_t i = 0; list.Get(i, entry); ++i) {
                taken.push_back(entry.path);
                if (i == 64) {
                    takenBeforeTheEnd = stillOpen.load();
                    stillOpen = false;
                    close(ends[1]);  // the writer ends the list
                }
            }
        } else {
            // Ends the list after a while should the taker wait for its end, failing the test
            // instead of hanging it.
            for (int wait = 0; wait < 1000 && stillOpen.load(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (stillOpen.exchange(false)) {
                close(ends[1]);
            }
        }
    });
    close(ends[0]);
    EXPECT_TRUE(takenBeforeTheEnd) << "the list was read whole before its first names were taken";
    std::vector<std::string> expected{"first"};
    for (int i = 0; i < 200; ++i) {
        expected.push_back("n" + std::to_string(i));
    }
    expected.insert(expected.end(), files.begin(), files.end());
    EXPECT_EQ(taken, expected);
}

// A list that cannot be read on (a folder given as the list) ends in an entry saying so; in a list
// read from standard input, "-" cannot be standard input too.
TEST(SweepList, AListThatCannotBeReadAndStandardInputInIt)
{
    const test::TempDir dir;
    const FileDescriptor folder(open(dir.Path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(folder.get(), 0);
    SweepList unreadable({}, true, false, SweepList::kMostAhead, {folder.get(), '\n', "folder-as-list"});
    unreadable.List();
    SweepList::Entry entry;
    ASSERT_TRUE(unreadable.Get(0, entry));
    EXPECT_EQ(entry.kind, SweepList::Entry::Kind::ListUnreadable);
    EXPECT_EQ(entry.path, "folder-as-list");
    EXPECT_EQ(entry.error, EISDIR);
    EXPECT_FALSE(unreadable.Get(1, entry));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "a\0-\0b", 5), 5);
    close(ends[1]);
    SweepList fromInput({}, true, false, SweepList::kMostAhead, {ends[0], '\0', "-"});
    fromInput.List();
    close(ends[0]);
    std::vector<std::pair<SweepList::Entry::Kind, std::string>> got;
    for (std::size_t i = 0; fromInput.Get(i, entry); ++i) {
        got.emplace_back(entry.kind, entry.path);
    }
    using Kind = SweepList::Entry::Kind;
    EXPECT_EQ(got, (std::vector<std::pair<Kind, std::string>>{
                       {Kind::File, "a"}, {Kind::StdinIsTheList, "-"}, {Kind::File, "b"}}));
}

}  // namespace
}  // namespace hexpeek
