// Tests of a whole search run printed into the log: its lines, LastHit and failure from the log.
#include "referencelogsink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "memorylog.h"
#include "referencesearch.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using test::MemoryLog;

// The line a run is expected to put before "[SrchStrt]" when the log already holds at least one
// line, even an empty one. A cleared or empty log gets none.
const std::string kSeparator(58, '-');

// A complete earlier search of five lines, used as starting content so a test can tell whether old
// lines were kept, cleared or left untouched.
const Lines kEarlierSearch = {"[SrchStrt]", "File:C:\\old.bin", "Key: 00", "  0000000: 00 ", "[SrchEnd]"};

// The window's sink under "Clear+Search": the log is emptied as the run begins.
class ClearingSink : public test::ReferenceLogSink {
public:
    // The same log goes to the base sink, which writes the lines, and into log_, which Begin
    // clears. It is held by reference, so the log must outlive the sink.
    ClearingSink(MemoryLog& log, bool clearFirst) : test::ReferenceLogSink(log), log_(log), clearFirst_(clearFirst) {}
    void Begin(std::string_view fileLabel, std::string_view acceptedKey) override
    {
        // The order matters: the base Begin decides on the separator by whether the log holds
        // lines. Clearing beforehand gives a log that starts at "[SrchStrt]"; clearing afterwards
        // would wipe the new header.
        if (clearFirst_) {
            log_.Clear();
        }
        test::ReferenceLogSink::Begin(fileLabel, acceptedKey);
    }

private:
    MemoryLog& log_;
    bool clearFirst_;
};

// Runs one search with a fresh sink and returns its hit count. Exceptions from the search or the
// log pass straight through, which the failure tests rely on. An empty progress function means
// that no progress is reported.
std::int64_t RunInto(const std::uint8_t* data, ByteCount size, const std::string& label, const CompiledKey& key,
                     bool clearFirst, MemoryLog& log, ByteOffset& lastHit,
                     const std::function<void(ByteOffset)>& progress = {})
{
    ClearingSink sink(log, clearFirst);
    return test::ReferenceSearch(data, size, label, key, sink, lastHit, progress);
}

// Compiles the key text and runs it without progress. A key that fails to compile is recorded as a
// test failure, but the run still goes ahead and then throws std::invalid_argument, so tests of
// bad keys call RunInto directly.
std::int64_t Search(const Bytes& data, const std::string& label, const std::string& key, bool clearFirst,
                    MemoryLog& log, ByteOffset& lastHit)
{
    const CompiledKey compiled = CompileSearchKey(key);
    EXPECT_EQ(compiled.status, KeyStatus::Compiled) << key;
    return RunInto(data.data(), static_cast<ByteCount>(data.size()), label, compiled, clearFirst, log, lastHit);
}

// The first list is taken by value, so appending to it leaves a shared constant such as
// kEarlierSearch unchanged.
Lines Concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 4D 5A stands at offsets 1, 5 and 9, followed by 90, 50 and 00. All three third bytes end in the
// digit 0, so "4d5a?0" matches three times, while "4d5a0?" matches only at 9.
const Bytes kExampleData = {0x00, 0x4D, 0x5A, 0x90, 0x00, 0x4D, 0x5A, 0x50, 0xFF, 0x4D, 0x5A, 0x00};

TEST(ReferenceSearch, WorkedExampleAfterAnEarlierSearch)
{
    MemoryLog log(kEarlierSearch);
    // An offset far outside the 12 bytes of data, so the 9 checked at the end can only come from
    // this run.
    ByteOffset lastHit = 1234;
    const std::int64_t hits = Search(kExampleData, "D:\\data\\sample.bin", "4d5a?0", false, log, lastHit);

    const Lines expected = Concat(kEarlierSearch, {
                                                      std::string(58, '-'),
                                                      "[SrchStrt]",
                                                      "File:D:\\data\\sample.bin",
                                                      "Key: 4d5a?0",
                                                      "  0000001: 4D 5A 90 ",
                                                      "  0000005: 4D 5A 50 ",
                                                      "  0000009: 4D 5A 00 ",
                                                      "[SrchEnd]",
                                                  });
    // The sizes must agree before the loop, which indexes the log by the expected count; a shorter
    // log would be read past its end.
    ASSERT_EQ(log.Lines().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log.Lines()[i], expected[i]) << "line " << i + 1;
    }
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(lastHit, 9);
}

TEST(ReferenceSearch, FramesAndHitLines)
{
    // One run: the log before it, the input, and the state expected after it. A lastHit of -1
    // stands for a run without a match.
    struct RunCase {
        const char* name;
        Lines before;
        bool clearFirst;
        Bytes data;
        std::string key;
        Lines after;  // the whole log afterwards
        ByteOffset lastHit;
    };
    // An odd key gets a 0 inserted before its last digit: "4d5a?" becomes "4d5a0?", which accepts
    // the 00 at offset 9 but neither 90 nor 50. Matches may overlap: "AAAA" over AA AA AA hits at
    // 0 and again at 1, because the search moves on by one byte, not by the key's length.
    const std::vector<RunCase> cases = {
        {"clear first: no separator, earlier lines gone",
         kEarlierSearch,
         true,
         kExampleData,
         "4d5a?0",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4d5a?0", "  0000001: 4D 5A 90 ", "  0000005: 4D 5A 50 ",
          "  0000009: 4D 5A 00 ", "[SrchEnd]"},
         9},
        {"odd key shows its inserted 0",
         {},
         false,
         kExampleData,
         "4d5a?",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4d5a0?", "  0000009: 4D 5A 00 ", "[SrchEnd]"},
         9},
        {"first search into an empty log",
         {},
         false,
         {0x4D},
         "4D",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4D", "  0000000: 4D ", "[SrchEnd]"},
         0},
        {"a log holding one empty line is not empty",
         {""},
         false,
         {0x4D},
         "4D",
         {"", kSeparator, "[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4D", "  0000000: 4D ", "[SrchEnd]"},
         0},
        {"clear first on an empty log",
         {},
         true,
         {0x4D},
         "4D",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4D", "  0000000: 4D ", "[SrchEnd]"},
         0},
        {"no match",
         {},
         false,
         {0x01, 0x02},
         "03",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 03", "[SrchEnd]"},
         -1},
        {"key longer than the data",
         {},
         false,
         {0x4D, 0x5A},
         "4D5A00",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4D5A00", "[SrchEnd]"},
         -1},
        {"data of 0 bytes",
         {},
         false,
         {},
         "??",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: ??", "[SrchEnd]"},
         -1},
        {"key as long as the data",
         {},
         false,
         {0x4D, 0x5A},
         "4d5a",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4d5a", "  0000000: 4D 5A ", "[SrchEnd]"},
         0},
        {"?? over every byte",
         {},
         false,
         {0x00, 0xAB, 0x7F, 0xFF},
         "??",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: ??", "  0000000: 00 ", "  0000001: AB ", "  0000002: 7F ",
          "  0000003: FF ", "[SrchEnd]"},
         3},
        {"overlapping matches",
         {},
         false,
         {0xAA, 0xAA, 0xAA},
         "AAAA",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: AAAA", "  0000000: AA AA ", "  0000001: AA AA ",
          "[SrchEnd]"},
         1},
        {"partial match before the real one",
         {},
         false,
         {0x11, 0x11, 0x22, 0x33},
         "1122",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 1122", "  0000001: 11 22 ", "[SrchEnd]"},
         1},
        {"match ending on the last byte",
         {},
         false,
         {0x00, 0x00, 0xCA, 0xFE},
         "c?FE",
         {"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: c?FE", "  0000002: CA FE ", "[SrchEnd]"},
         2},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryLog log(c.before);
        ByteOffset lastHit = 77;  // a value left by an earlier search must not matter
        const std::int64_t hits = Search(c.data, "D:\\data\\sample.bin", c.key, c.clearFirst, log, lastHit);
        EXPECT_EQ(log.Lines(), c.after);
        EXPECT_EQ(lastHit, c.lastHit);
        std::int64_t hitLines = 0;
        for (const std::string& line : log.Lines()) {
            // Only hit lines begin with two spaces, so counting them checks the returned number.
            // This holds because no case keeps hit lines from an earlier search: kEarlierSearch
            // contains one, but its case clears first. A case that kept it would count one too
            // many.
            hitLines += line.starts_with("  ") ? 1 : 0;
        }
        EXPECT_EQ(hits, hitLines);
    }
}

TEST(ReferenceSearch, NoDataBufferAtAll)
{
    MemoryLog log;
    ByteOffset lastHit = 5;
    const CompiledKey key = CompileSearchKey("??");
    // A null pointer is allowed together with size 0. The run still writes its header and end
    // line, returns 0 and resets lastHit from 5 to -1.
    EXPECT_EQ(RunInto(nullptr, 0, "empty.bin", key, false, log, lastHit), 0);
    EXPECT_EQ(log.Lines(), (Lines{"[SrchStrt]", "File:empty.bin", "Key: ??", "[SrchEnd]"}));
    EXPECT_EQ(lastHit, -1);
}

TEST(ReferenceSearch, KeyThatIsNotCompiledLeavesTheLogAlone)
{
    for (const char* text : {"", "4D 5A"}) {
        SCOPED_TRACE(text);
        MemoryLog log(kEarlierSearch);
        ByteOffset lastHit = 42;
        const CompiledKey key = CompileSearchKey(text);
        // Clearing is requested, yet the old lines must survive: the key has to be refused before
        // Begin is called, since Begin would empty the log. lastHit must not be touched either.
        EXPECT_THROW(RunInto(kExampleData.data(), 12, "x", key, true, log, lastHit), std::invalid_argument);
        EXPECT_EQ(log.Lines(), kEarlierSearch);
        EXPECT_EQ(lastHit, 42);
    }
}

// A log that runs out of memory on its n-th Add.
class ExhaustedLog : public MemoryLog {
public:
    // The log starts empty, so no separator takes up one of the counted Adds.
    explicit ExhaustedLog(int failingAdd) : remaining_(failingAdd) {}
    void Add(std::string_view line) override
    {
        // The count drops before the test, so a value of 5 lets four Adds through and fails the
        // fifth. The throw comes before the base Add, so the failing line is not stored. Later
        // Adds would succeed again, as the count has passed 0.
        if (--remaining_ == 0) {
            throw std::bad_alloc();
        }
        MemoryLog::Add(line);
    }

private:
    int remaining_;
};

TEST(ReferenceSearch, LogFailureEndsTheSearchWhereItStands)
{
    // Adds: [SrchStrt], File, Key, hit 1, hit 5, ... so the 5th Add is the second hit line.
    ExhaustedLog log(5);
    ByteOffset lastHit = -7;
    EXPECT_THROW(Search(kExampleData, "D:\\data\\sample.bin", "4d5a?0", false, log, lastHit), std::bad_alloc);
    EXPECT_EQ(log.Lines(), (Lines{"[SrchStrt]", "File:D:\\data\\sample.bin", "Key: 4d5a?0", "  0000001: 4D 5A 90 "}));
    // The hit at 5 was found but its line could not be stored, so lastHit stays at 1: it names the
    // last hit that is in the log.
    EXPECT_EQ(lastHit, 1);
}

TEST(ReferenceSearch, OffsetsFrom256MiBOnGetEightDigits)
{
    // 256 MiB and a few bytes of zeros; "4D??" then matches only where the two bytes are placed.
    constexpr std::size_t kBoundary = 0x10000000;
    Bytes data(kBoundary + 4, 0x00);
    // The two 4D bytes are neighbours on either side of the boundary. The first match reads 4D 4D
    // at FFFFFFF, the last offset that fits seven digits, and the second reads 4D 5A at 10000000,
    // the first that needs eight.
    data[kBoundary - 1] = 0x4D;
    data[kBoundary] = 0x4D;
    data[kBoundary + 1] = 0x5A;

    MemoryLog log;
    ByteOffset lastHit = -1;
    EXPECT_EQ(Search(data, "big.bin", "4D??", false, log, lastHit), 2);
    EXPECT_EQ(log.Lines(), (Lines{"[SrchStrt]", "File:big.bin", "Key: 4D??", "  FFFFFFF: 4D 4D ", "  10000000: 4D 5A ",
                                  "[SrchEnd]"}));
    EXPECT_EQ(lastHit, 0x10000000);
}

TEST(ReferenceSearch, ProgressIsReportedOncePerStepAfterItsHits)
{
    // Two full steps and a part: calls at 64 MiB and 128 MiB only, each after the hit just below it.
    const std::size_t size = 2 * static_cast<std::size_t>(kProgressStep) + 1000;
    Bytes data(size, 0x00);
    // The hits sit on the edges: the first byte of the data, the last byte of step one, the first
    // byte of step two, and the last byte of the part after both full steps.
    const std::vector<std::size_t> placed = {0, static_cast<std::size_t>(kProgressStep) - 1,
                                             static_cast<std::size_t>(kProgressStep), size - 1};
    for (const std::size_t at : placed) {
        data[at] = 0x9E;
    }
    MemoryLog log;
    ByteOffset lastHit = -1;
    std::vector<ByteOffset> calls;
    std::vector<std::size_t> linesAtCall;
    const CompiledKey key = CompileSearchKey("9E");
    const std::int64_t hits =
        RunInto(data.data(), static_cast<ByteCount>(size), "big.bin", key, false, log, lastHit, [&](ByteOffset upTo) {
            // The log is read from inside the callback, so its size shows which hit lines were
            // already stored when progress was reported.
            calls.push_back(upTo);
            linesAtCall.push_back(log.Lines().size());
        });
    EXPECT_EQ(hits, 4);
    EXPECT_EQ(lastHit, static_cast<ByteOffset>(size - 1));
    // The last 1000 bytes do not fill a step, so the hit at size - 1 is followed by no further
    // call.
    EXPECT_EQ(calls, (std::vector<ByteOffset>{kProgressStep, 2 * kProgressStep}));
    // Three header lines, then the hits at 0 and 64 MiB - 1 before the first call, one more before the second.
    EXPECT_EQ(linesAtCall, (std::vector<std::size_t>{5, 6}));
}

TEST(ReferenceSearch, NoProgressCallBelowOneStep)
{
    int calls = 0;
    MemoryLog log;
    ByteOffset lastHit = -1;
    EXPECT_EQ(Search(kExampleData, "x", "4d5a?0", false, log, lastHit), 3);
    const CompiledKey key = CompileSearchKey("4d5a?0");
    // The first run passes no progress function and the second passes one that counts; both must
    // find 3 hits. The log is shared, so the second run is appended to the first.
    EXPECT_EQ(RunInto(kExampleData.data(), 12, "x", key, false, log, lastHit, [&](ByteOffset) { ++calls; }), 3);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace hexpeek
