// The file check's answers and messages, and the whole-file read with its failures and its progress calls.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>

#include <functional>
#include <optional>
#include <vector>

#include "asuser.h"
#include "datafile.h"
#include "exception.h"
#include "filefailure.h"
#include "filesizelimit.h"
#include "parallelread.h"
#include "tempdir.h"

using namespace hexpeek;
using hexpeek::test::TempDir;

namespace {

using Step = FileFailure::Step;

/// The check's answer: the size, or the step it refused at (with the name it named).
struct CheckOutcome {
    std::int64_t size = -7;
    std::optional<Step> refused;
    std::string named;
};

CheckOutcome Check(const std::string& name)
{
    CheckOutcome outcome;
    try {
        outcome.size = CheckDataFile(CheckedName::FromCp932(name));
    } catch (const FileFailure& failure) {
        outcome.refused = failure.GetStep();
        outcome.named = failure.Name();
    }
    return outcome;
}

/// How a read of `name` failed: "open", "read", "changed", "memory", or "" when it did not.
std::string ReadFailure(const std::string& name, std::int64_t size, const ReadProgress& progress = {})
{
    try {
        (void)ReadDataFile(CheckedName::FromCp932(name), size, progress);
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.Name(), name);
        switch (failure.GetStep()) {
        case Step::Open:
            return "open";
        case Step::Read:
            return "read";
        case Step::Changed:
            return "changed";
        default:
            return "other";
        }
    } catch (const EOutOfMemory&) {
        return "memory";
    }
    return "";
}

}  // namespace

TEST(DataFileCheck, AnswersAndMessages)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    dir.Write("one.bin", "abc");
    dir.Sparse("x1.bin", 10);
    dir.Sparse("x2.bin", 4294967296u);
    struct Case {
        std::string name;
        std::int64_t size;
        std::optional<Step> refused;
    };
    // No size is refused by the check: a file past 4 GiB answers its whole size.
    const Case cases[] = {
        {root + "/one.bin", 3, std::nullopt},         {root + "/none.bin", -7, Step::Find},
        {root + "/x2.bin", 4294967296, std::nullopt}, {root + "/x2.*", 4294967296, std::nullopt},
        {root + "/one.*", 3, std::nullopt},           {root, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckOutcome outcome = Check(c.name);
        EXPECT_EQ(outcome.size, c.size);
        EXPECT_EQ(outcome.refused, c.refused);
        EXPECT_EQ(outcome.named, c.refused ? c.name : "");
    }
    try {
        (void)CheckDataFile(CheckedName::FromCp932(root + "/none.bin"));
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.SystemError(), ENOENT);  // what hexpeek-find tells as the reason
    }
}

TEST(DataFileCheck, SizesAcrossTwoAndFourGigabytesAreWhole)
{
    TempDir dir;
    for (const std::uintmax_t bytes : {std::uintmax_t{2147483647}, std::uintmax_t{2147483648},
                                       std::uintmax_t{4294967295}, std::uintmax_t{4294967296 + 5}}) {
        const CheckOutcome outcome = Check(dir.Sparse("f", bytes));
        EXPECT_FALSE(outcome.refused);
        EXPECT_EQ(outcome.size, static_cast<std::int64_t>(bytes));
    }
}

TEST(DataFileRead, ReadsTheWholeFileAndCopesWithOneThatShrank)
{
    TempDir dir;
    std::string content(5 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    const std::string name = dir.Write("data.bin", content);
    DataFile whole = ReadDataFile(CheckedName::FromCp932(name), static_cast<std::int64_t>(content.size()));
    ASSERT_EQ(whole.size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(whole.buffer->Data()), content.size()), content);

    // Checked at 5 MiB + 100, now shorter: only what the file still holds counts.
    DataFile shrunk = ReadDataFile(CheckedName::FromCp932(name), static_cast<std::int64_t>(content.size() + 100));
    EXPECT_EQ(shrunk.size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(shrunk.buffer->Size(), content.size() + 100);

    DataFile empty = ReadDataFile(CheckedName::FromCp932(dir.Write("empty", "")), 0);
    EXPECT_EQ(empty.size, 0);
    EXPECT_NE(empty.buffer->Data(), nullptr);  // a zero-byte file still gives a buffer
}

TEST(DataFileRead, RefusesWhatIsNoRegularFileWithAMessageNamingIt)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    dir.Write("a.bin", "1");
    const std::string fifo = root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {root, root + "/a.*", root + "/gone.bin", fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFailure(name, 1), "open");
    }
}

// A file larger than the memory to be had is refused at once, before a byte is read: larger than
// the machine's memory and swap (a 1 TiB sparse file).
TEST(DataFileRead, AFileLargerThanTheMachineIsOutOfMemoryBeforeAnyRead)
{
    TempDir dir;
    std::int64_t reads = 0;
    const std::string huge = dir.Sparse("huge", std::uintmax_t{1} << 40);
    EXPECT_EQ(ReadFailure(huge, CheckDataFile(CheckedName::FromCp932(huge)), [&](std::int64_t) { ++reads; }), "memory");
    EXPECT_EQ(reads, 0);
}

// The same for a file larger than the process's address space limit: 3 GiB under a limit of 2 GiB,
// on any machine.
TEST(DataFileRead, AFileLargerThanTheAddressSpaceLimitIsOutOfMemoryBeforeAnyRead)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves; the optimised build runs this";
#endif
    TempDir dir;
    const std::string big = dir.Sparse("big", std::uintmax_t{3} << 30);
    const int status = test::RunWithMemoryLimit(rlim_t{2} << 30, [&] {
        std::int64_t reads = 0;
        const std::string failure =
            ReadFailure(big, CheckDataFile(CheckedName::FromCp932(big)), [&](std::int64_t) { ++reads; });
        return failure == "memory" && reads == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(DataFileRead, AFileThatChangesBetweenTheCheckAndTheReadGivesOnlyWhatItHolds)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        std::int64_t expected;  ///< bytes read; -1 when the open must fail
    };
    const Case cases[] = {
        {"deleted", [](const std::string& f) { std::filesystem::remove(f); }, -1},
        {"truncated", [](const std::string& f) { std::filesystem::resize_file(f, 3); }, 3},
        {"replaced by a longer file",
         [](const std::string& f) {
             std::filesystem::remove(f);
             std::ofstream(f, std::ios::binary) << std::string(5000, 'L');
         },
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.Write("changing.bin", std::string(1000, 'x'));
        const std::int64_t size = CheckDataFile(CheckedName::FromCp932(file));
        c.change(file);
        if (c.expected < 0) {
            EXPECT_EQ(ReadFailure(file, size), "open");
            continue;
        }
        const DataFile loaded = ReadDataFile(CheckedName::FromCp932(file), size);
        EXPECT_EQ(loaded.size, c.expected);
        EXPECT_EQ(loaded.buffer->Size(), 1000u);  // the checked size, of which only `size` bytes count
    }
}

// Past 4 GiB, where the sizes of 32 bits ended: the bytes written there come back where they were.
TEST(DataFileRead, AFilePastFourGigabytesLoadsWhole)
{
    TempDir dir;
    const std::uint64_t past = (std::uint64_t{1} << 32) + 4093;
    const std::string name = dir.Sparse("past4g", past + 3);
    {
        std::fstream out(name, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(past));
        out.write("ABC", 3);
    }
    const std::int64_t size = CheckDataFile(CheckedName::FromCp932(name));
    ASSERT_EQ(size, static_cast<std::int64_t>(past + 3));
    const DataFile loaded = ReadDataFile(CheckedName::FromCp932(name), size);
    ASSERT_EQ(loaded.size, size);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(loaded.buffer->Data()) + past, 3), "ABC");
    EXPECT_EQ(loaded.buffer->Data()[past - 1], 0);
}

// The file changes while it is read: the read's progress calls, between its chunks, change it.
TEST(DataFileRead, AFileThatChangesDuringTheReadFailsAsAReadError)
{
    TempDir dir;
    constexpr std::size_t kSize = 3 * kReadChunk;  // read by the caller alone, chunk after chunk
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& f) { std::filesystem::resize_file(f, kReadChunk + 10); }},
        {"cut and filled again",
         [](const std::string& f) {
             std::filesystem::resize_file(f, 0);
             std::ofstream(f, std::ios::binary) << std::string(kSize, 'N');
         }},
        {"written in place",
         [](const std::string& f) { std::fstream(f, std::ios::binary | std::ios::in | std::ios::out) << "new"; }},
        // As cp -p, rsync and touch -r leave a file: new bytes under the old modification time.
        {"written in place, its modification time put back",
         [](const std::string& f) {
             struct stat before {};
             ASSERT_EQ(stat(f.c_str(), &before), 0);
             std::fstream(f, std::ios::binary | std::ios::in | std::ios::out) << "new";
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.Write("changing.bin", std::string(kSize, 'x'));
        const std::int64_t size = CheckDataFile(CheckedName::FromCp932(file));
        bool changed = false;
        EXPECT_EQ(ReadFailure(file, size,
                              [&](std::int64_t) {
                                  if (!changed) {
                                      changed = true;
                                      c.change(file);
                                  }
                              }),
                  "changed");
        EXPECT_TRUE(changed);
    }
}

// Several threads read at once, so how far apart the calls come depends on how the threads were
// scheduled; what holds every time is that the totals rise and end at the size.
TEST(ReadProgress, RisingTotalsEndingAtTheSize)
{
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    const TempDir dir;
    for (const std::int64_t fileSize : {std::int64_t{0}, std::int64_t{5}, 64 * kMiB, 128 * kMiB + 5}) {
        SCOPED_TRACE(fileSize);
        const std::string name = dir.Sparse("f" + std::to_string(fileSize), static_cast<std::uintmax_t>(fileSize));
        std::vector<std::int64_t> totals;
        const DataFile loaded = ReadDataFile(CheckedName::FromCp932(name), fileSize,
                                             [&](std::int64_t readSoFar) { totals.push_back(readSoFar); });
        EXPECT_EQ(loaded.size, fileSize);
        EXPECT_EQ(totals.empty(), fileSize == 0);
        std::int64_t previous = 0;
        for (const std::int64_t total : totals) {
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
    EXPECT_THROW((void)ReadDataFile(CheckedName::FromCp932(name), 3, [](std::int64_t) { throw Exception("stop"); }),
                 Exception);
}

// The load follows links as the save does: a folder link another user planted in a shared folder is
// refused, so nobody can choose what root loads (and shows in its log) by a name that looks harmless.
TEST(DataFileRead, AFolderLinkPlantedInASharedFolderIsRefused)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to act as user nobody; the CI run has it, so it runs there";
    }
    TempDir dir;
    const std::string root = dir.Path().string();
    chmod(root.c_str(), 0755);
    std::filesystem::create_directory(root + "/secrets");
    chmod((root + "/secrets").c_str(), 0700);
    dir.Write("secrets/key.bin", "secret");
    std::filesystem::create_directory(root + "/sticky");
    chmod((root + "/sticky").c_str(), 01777);
    const std::string planted = root + "/sticky/sub";
    ASSERT_EQ(test::RunAsNobody([&] { return symlink((root + "/secrets").c_str(), planted.c_str()) == 0 ? 0 : 1; }), 0);
    const std::string name = planted + "/key.bin";
    EXPECT_EQ(ReadFailure(name, 6), "open");
    try {
        (void)OpenDataFile(CheckedName::FromCp932(name));
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.SystemError(), EACCES);
    }
    // The same name through a link of root's own loads.
    std::filesystem::create_symlink(root + "/secrets", root + "/sticky/mine");
    EXPECT_EQ(ReadFailure(root + "/sticky/mine/key.bin", 6), "");
}
