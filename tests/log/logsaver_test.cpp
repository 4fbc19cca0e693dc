// Saving the log: exact bytes on a disk and in memory, and a full disk that leaves the previous file as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "asuser.h"
#include "filefailure.h"
#include "filesizelimit.h"
#include "hitlineprinter.h"
#include "hitrun.h"
#include "logsaver.h"
#include "smalltmpfs.h"
#include "tempdir.h"

using namespace hexpeek;
using hexpeek::test::MemoryFolder;
using hexpeek::test::ReadFile;
using hexpeek::test::RunWithFileSizeLimit;
using hexpeek::test::TempDir;

namespace {

// Answers 0 when saving `log` to `path` fails as a full disk does, 1 when it goes through, 2 for
// another failure.
int SaveFailsForWantOfRoom(const LogStore& log, const std::string& path)
{
    try {
        SaveLogToFile(log, path);
    } catch (const FileFailure& failure) {
        return failure.GetStep() == FileFailure::Step::Write && failure.SystemError() != 0 ? 0 : 2;
    }
    return 1;
}

// A run of `hits` hits of `keyLength` random bytes from offset `first` on.
HitRun RandomRun(std::size_t keyLength, ByteOffset first, std::size_t hits, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(keyLength);
    HitRun run(keyLength);
    run.Reserve(hits);
    for (std::size_t i = 0; i < hits; ++i) {
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        run.AppendReserved(first + static_cast<ByteOffset>(i) * 3, bytes.data());
    }
    return run;
}

}  // namespace

TEST(LogSaver, AFullDiskMidwayLeavesThePreviousLogByteForByte)
{
    TempDir dir;
    const std::string previous = "earlier log\r\n";
    const std::string path = dir.Write("log.txt", previous);
    LogStore log;
    for (int i = 0; i < 100000; ++i) {
        log.Add("  0000000: 4D 5A 90 00 ");  // 2.5 MB, more than a chunk, far past the limit below
    }
    const int failure = RunWithFileSizeLimit(1 << 20, [&] { return SaveFailsForWantOfRoom(log, path); });
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(ReadFile(path), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    SaveLogToFile(log, path);  // with room, the same save goes through
    EXPECT_EQ(ReadFile(path), std::string(log.Text()));
}

// A log of hit runs large enough that its lines are made on helper threads while they are written:
// the write that fails is an error like any other, not the end of the program.
TEST(LogSaver, AFullDiskDuringALargeSaveIsAnErrorAndTheProgramGoesOn)
{
    TempDir dir;
    const std::string previous = "earlier log\r\n";
    const std::string path = dir.Write("log.txt", previous);
    LogStore log;
    log.Add("[SrchStrt]");
    log.AppendRun(RandomRun(4, 0, 2'000'000, 6));  // 54 MB: far more pieces than makers
    log.Add("[SrchEnd]");
    for (const rlim_t limit : {rlim_t{1} << 20, rlim_t{30} << 20}) {
        SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
        const int failure = RunWithFileSizeLimit(limit, [&] { return SaveFailsForWantOfRoom(log, path); });
        EXPECT_EQ(failure, 0) << "-1: the program ended, 1: saved though full, 2: another error";
        EXPECT_EQ(ReadFile(path), previous);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "a file was left";
    }
}

// A tmpfs too small for the log, the save failing midway: through a mapping (on tmpfs, where running
// out of room would be a signal), and in place for a target with a second name (the write fails on
// the helper threads' path, and every old byte comes back from the journal). The target keeps its
// old bytes, and no file is left beside it.
TEST(LogSaver, AFullTmpfsMidwayLeavesThePreviousLogByteForByte)
{
    std::string longPrevious;
    for (int i = 0; i < 200000; ++i) {
        longPrevious += "  0000000: 4D 5A 90 00 \r\n";  // 5 MB of old log, beyond what the first write covers
    }
    struct Case {
        const char* name;
        std::size_t hits;  // of 4 bytes: 27 bytes of text each
        std::string previous;
        std::size_t tmpfsBytes;
        bool secondName;  // the target has another name: it is written in place
    };
    const Case cases[] = {
        {"through a mapping", 200000, "earlier log\r\n", 1 << 20, false},
        {"in place, its text made on helper threads", 2'000'000, longPrevious, 16 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = (dir.Path() / "small").string();
        std::filesystem::create_directory(folder);
        LogStore log;
        log.Add("[SrchStrt]");
        log.AppendRun(RandomRun(4, 0, c.hits, 7));
        log.Add("[SrchEnd]");
        const int result = hexpeek::test::RunWithSmallTmpfs(folder, c.tmpfsBytes, [&] {
            const std::string path = dir.Write("small/log.txt", c.previous);
            if (c.secondName) {
                std::filesystem::create_hard_link(path, folder + "/second-name.txt");
            }
            const int failure = SaveFailsForWantOfRoom(log, path);
            if (failure != 0) {
                return 10 + failure;
            }
            if (ReadFile(path) != c.previous) {
                return 20;
            }
            const auto files = std::distance(std::filesystem::directory_iterator(folder), {});
            return files == (c.secondName ? 2 : 1) ? 0 : 30;
        });
        if (result == hexpeek::test::kNoPrivateMount) {
            // A container without mount namespaces; MappedRoom's own test still refuses room there.
            GTEST_SKIP() << "the system refuses this process a tmpfs of its own, so a full one cannot be made";
        }
        EXPECT_EQ(result, 0) << "-1: the program ended, 11: saved though full, 12: another error, 20: the old log "
                                "changed, 30: a file left";
    }
}

TEST(LogSaver, ASaveIntoTmpfsByManyThreadsIsTheLogsTextByteForByteForANormalUserToo)
{
    const std::filesystem::path memory = MemoryFolder();
    ASSERT_FALSE(memory.empty()) << "no tmpfs to save into";
    // Text and runs of 1, 16 and 300 bytes, across the 7-to-8-digit offsets: more than 32 pieces of
    // about 1 MiB, so that the save's threads share them, and small enough for a 64 MiB /dev/shm.
    LogStore log;
    log.Add("[SrchStrt] first");
    log.AppendRun(RandomRun(1, 0x0FFFFFFF - 2'400'000, 1'600'000, 2));
    log.Add("[SrchEnd]");
    log.Add("[SrchStrt] second");
    log.AppendRun(RandomRun(16, 0x0FF00000, 100'000, 3));
    log.AppendRun(RandomRun(300, 0x10000000, 4'000, 4));
    log.Add("[SrchEnd]");
    const std::string text = log.Text();
    ASSERT_GT(text.size(), 34 * LogStore::kWriteChunkBytes);

    TempDir dir(memory);
    const std::string path = (dir.Path() / "log.txt").string();
    SaveLogToFile(log, path);
    EXPECT_TRUE(ReadFile(path) == text) << "the saved file differs from the log's text";
    std::filesystem::remove(path);
    TempDir disk;
    SaveLogToFile(log, (disk.Path() / "log.txt").string());
    EXPECT_TRUE(ReadFile(disk.Path() / "log.txt") == text) << "the file saved to a disk differs";

    if (!hexpeek::test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to act as user nobody; the CI run has it, so it runs there";
    }
    // A normal user in a sticky shared folder in memory, as /dev/shm is, over their own old file.
    LogStore small;
    small.Add("[SrchStrt]");
    small.AppendRun(RandomRun(16, 0x0FFFF000, 20'000, 5));
    small.Add("[SrchEnd]");
    const std::string smallText = small.Text();
    chmod(dir.Path().c_str(), 01777);
    const std::string theirs = (dir.Path() / "theirs.txt").string();
    EXPECT_EQ(hexpeek::test::RunAsNobody([&] {
                  SaveLogToFile(log, theirs);    // new
                  SaveLogToFile(small, theirs);  // over their own
                  return ReadFile(theirs) == smallText ? 0 : 1;
              }),
              0);
    struct stat info {};
    ASSERT_EQ(stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, hexpeek::test::kNobody);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";
}
