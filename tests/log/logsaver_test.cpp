// Saving the log: exact bytes, and a full disk that leaves the previous file as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tempdir.h"
#include "filesizelimit.h"
#include "cp932.h"
#include "exception.h"
#include "logsaver.h"

using namespace hexpeek;
using hexpeek::test::ReadFile;
using hexpeek::test::RunWithFileSizeLimit;
using hexpeek::test::TempDir;

TEST(LogSaver, AFullDiskMidwayLeavesThePreviousLogByteForByte)
{
    TempDir dir;
    const std::string previous = "earlier log\r\n";
    const std::string path = dir.Write("log.txt", previous);
    LogStore log;
    for (int i = 0; i < 100000; ++i) {
        log.Add("  0000000: 4D 5A 90 00 ");  // 2.5 MB, more than a chunk, far past the limit below
    }
    const int failure = RunWithFileSizeLimit(1 << 20, [&] {
        try {
            SaveLogToFile(log, path);
        } catch (const Exception& error) {
            return error.Message() == cp932::Text("ストリームへの書き込みエラー") ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(ReadFile(path), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    SaveLogToFile(log, path);  // with room, the same save goes through
    EXPECT_EQ(ReadFile(path), std::string(log.Text()));
}
