// The streamed log against the log store: the same bytes out for the same lines, and write failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fdwriter.h"
#include "filefailure.h"
#include "logstore.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "searchkey.h"
#include "streamlog.h"

using hexpeek::ByteCount;
using hexpeek::ByteOffset;
using hexpeek::CompileSearchKey;
using hexpeek::FdWriter;
using hexpeek::FileFailure;
using hexpeek::LogStore;
using hexpeek::StreamLog;
using hexpeek::test::ReferenceLogSink;
using hexpeek::test::ReferenceSearch;

namespace {

// Everything written to `file` so far.
std::string Contents(std::FILE* file)
{
    std::string bytes;
    std::rewind(file);
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.append(chunk, n);
    }
    return bytes;
}

}  // namespace

TEST(StreamLog, WritesExactlyTheTextTheStoreHolds)
{
    constexpr std::size_t kBuffer = StreamLog::kBufferBytes;
    struct Case {
        const char* what;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"nothing added", {}},
        {"one empty line", {""}},
        {"a few short lines", {"[SrchStrt]", "File:a", "  00000000: 41 ", "[SrchEnd]"}},
        {"lines that fill the buffer exactly", {std::string(kBuffer - 2 - 10, 'a'), std::string(8, 'b'), "c"}},
        {"a line one byte too long for the room left", {std::string(kBuffer - 2, 'a'), "", "d"}},
        {"a line longer than the buffer, between short ones", {"x", std::string(3 * kBuffer, 'L'), "y"}},
        {"many lines across several buffers", std::vector<std::string>(200000, "  0001ABCD: 4D 5A 90 00 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        FdWriter out(fileno(file));
        int writes = 0;
        StreamLog streamed(out, [&writes] { ++writes; });
        LogStore store;
        for (const std::string& line : c.lines) {
            streamed.Add(line);
            store.Add(line);
            ASSERT_EQ(streamed.GetTextLen(), store.GetTextLen());
        }
        streamed.Finish();
        EXPECT_EQ(Contents(file), store.Text());
        // Gathered into large writes, never one per line.
        EXPECT_LE(writes, static_cast<int>(2 * (store.GetTextLen() / kBuffer) + 3));
        std::fclose(file);
    }
}

// The failure of a write as the log throws it: the step and the errno, or nothing.
std::optional<int> WriteFailure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.GetStep(), FileFailure::Step::Write);
        return failure.SystemError();
    }
    return std::nullopt;
}

TEST(StreamLog, AFailedWriteStopsTheSearchAndFinishReportsIt)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    FdWriter out(full);
    StreamLog log(out);
    EXPECT_EQ(WriteFailure([&] { log.Add("first"); }), std::nullopt);  // gathered: nothing written yet
    // "??" over 4 MiB makes about 70 MiB of lines; the first write of the gathered buffer fails and
    // its failure ends the search there.
    const std::vector<std::uint8_t> data(std::size_t{4} << 20, 0x41);
    ReferenceLogSink sink(log);
    ByteOffset lastHit = -1;
    EXPECT_EQ(WriteFailure([&] {
                  (void)ReferenceSearch(data.data(), static_cast<ByteCount>(data.size()), "f", CompileSearchKey("??"),
                                        sink, lastHit);
              }),
              ENOSPC);
    EXPECT_GT(lastHit, 0);
    EXPECT_LT(lastHit, static_cast<ByteOffset>(data.size()) / 2);
    EXPECT_EQ(out.Error(), ENOSPC);
    EXPECT_EQ(WriteFailure([&] { log.Finish(); }), ENOSPC);  // told again, nothing more written
    close(full);

    // A failure at the last write, with no Add to see it, is Finish's to report.
    const int fullAgain = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fullAgain, 0);
    FdWriter last(fullAgain);
    StreamLog small(last);
    small.Add("only line");
    EXPECT_EQ(WriteFailure([&] { small.Finish(); }), ENOSPC);
    close(fullAgain);
}
