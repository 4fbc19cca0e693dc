// The window's search into the log: its runs read as the text search's lines, on any number of threads,
// and what it keeps when the data is gone or memory runs out.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hitlineprinter.h"
#include "hitrun.h"
#include "logstore.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "samelog.h"
#include "searchkey.h"
#include "windowsearch.h"

namespace hexpeek {
namespace {

using test::ExpectSameLog;

TEST(WindowSearch, AWindowSearchWritesTheLinesOfTheTextSearchOnAnyNumberOfThreads)
{
    // 4 MiB with hits everywhere, split into parts whose edges fall anywhere.
    std::vector<std::uint8_t> data(std::size_t{4} << 20);
    std::mt19937 random(21);
    for (std::uint8_t& b : data) {
        b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0x4D : random());
    }
    for (const char* keyText : {"4D", "4D??", "4D?A??????????????????????????????????", "??"}) {
        for (const unsigned threads : {1U, 2U, 7U}) {
            SCOPED_TRACE(std::string(keyText) + " threads " + std::to_string(threads));
            const CompiledKey key = CompileSearchKey(keyText);
            const std::size_t size = std::string_view(keyText) == "??" ? std::size_t{1} << 20 : data.size();
            LogStore compact;
            LogStore text;
            compact.Add("an earlier line");
            text.Add("an earlier line");
            std::int64_t compactLast = 0;
            ByteOffset textLast = 0;
            const std::int64_t found = SearchIntoLog(data.data(), static_cast<ByteCount>(size), "f.bin", key, false,
                                                     compact, compactLast, {}, threads);
            test::ReferenceLogSink sink(text);
            EXPECT_EQ(found,
                      test::ReferenceSearch(data.data(), static_cast<ByteCount>(size), "f.bin", key, sink, textLast));
            EXPECT_EQ(compactLast, textLast);
            ExpectSameLog(compact, text);
        }
    }
}

TEST(WindowSearch, RunsKeepTheirBytesWhenTheDataIsGoneAndClearFirstEmptiesTheLog)
{
    std::vector<std::uint8_t> data(1 << 20, 0x00);
    for (std::size_t i = 0; i < data.size(); i += 4099) {
        data[i] = 0xE8;
        data[i + 1] = static_cast<std::uint8_t>(i);
    }
    const CompiledKey key = CompileSearchKey("E8??");
    LogStore compact;
    LogStore text;
    std::int64_t last = 0;
    SearchIntoLog(data.data(), static_cast<ByteCount>(data.size()), "a.bin", key, false, compact, last);
    test::ReferenceLogSink textSink(text);
    ByteOffset textLast = 0;
    test::ReferenceSearch(data.data(), static_cast<ByteCount>(data.size()), "a.bin", key, textSink, textLast);
    // The data is overwritten and freed, as when another file is loaded: the log still reads the same.
    std::fill(data.begin(), data.end(), 0xE8);
    data.clear();
    data.shrink_to_fit();
    ExpectSameLog(compact, text);

    // Clear+Search on another file: only the new search is left, in both.
    std::vector<std::uint8_t> other(5000, 0xE8);
    SearchIntoLog(other.data(), 5000, "b.bin", key, true, compact, last);
    text.Clear();
    test::ReferenceSearch(other.data(), 5000, "b.bin", key, textSink, textLast);
    ExpectSameLog(compact, text);
    EXPECT_EQ(compact.Line(1), "File:b.bin");
    compact.Clear();
    EXPECT_EQ(compact.LineCount(), 0u);
    EXPECT_EQ(compact.GetTextLen(), 0u);
    EXPECT_EQ(compact.Text(), "");
}

TEST(WindowSearch, AHitLineCostsFourBytesPlusTheKeysOnceTheSearchHasEnded)
{
    std::vector<std::uint8_t> data(std::size_t{8} << 20, 0x00);
    LogStore log;
    std::int64_t last = 0;
    EXPECT_EQ(SearchIntoLog(data.data(), static_cast<ByteCount>(data.size()), "z.bin", CompileSearchKey("00"), false,
                            log, last),
              static_cast<std::int64_t>(data.size()));
    const double perLine = static_cast<double>(log.MemoryUsage()) / static_cast<double>(log.LineCount());
    EXPECT_LE(perLine, 4 + 1 + 1) << perLine;
}

}  // namespace
}  // namespace hexpeek

namespace hexpeek {
namespace {

// The size of this process's address space now, from /proc.
std::size_t AddressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoul(line.substr(7)) * 1024;
        }
    }
    return 0;
}

TEST(WindowSearch, MemoryRunningOutKeepsEveryLineStoredSoFarWithoutTheEnd)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves; the optimised build runs this";
#else
    // 256 Mi hits of "00" need 1.25 GB of runs; the child may grow by 300 MB only.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::uint8_t> zeros(std::size_t{256} << 20, 0x00);
        LogStore log;
        const rlimit limit{AddressSpaceBytes() + (std::size_t{300} << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        std::int64_t last = 0;
        try {
            SearchIntoLog(zeros.data(), static_cast<ByteCount>(zeros.size()), "z.bin", CompileSearchKey("00"), false,
                          log, last, {}, 3);
            _exit(1);
        } catch (const std::bad_alloc&) {
        }
        // The header, then hits 0, 1, 2... with none missing, the last one lastHit, and no end line.
        const LineIndex lines = log.LineCount();
        if (lines < 4 || log.Line(0) != "[SrchStrt]" || log.Line(lines - 1) == "[SrchEnd]") {
            _exit(2);
        }
        HitLinePrinter printer;
        const std::uint8_t zero = 0;
        for (LineIndex i = 3; i < lines; i += 9973) {
            if (log.Line(i) != printer.HitLine(static_cast<ByteOffset>(i - 3), &zero, 1)) {
                _exit(3);
            }
        }
        _exit(last == static_cast<std::int64_t>(lines - 4) ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace hexpeek
