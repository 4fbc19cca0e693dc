// Hits kept as compact runs read back byte for byte as the same lines kept as text: lines, slices, saves, searches.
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
#include "logsink.h"
#include "logstore.h"
#include "search.h"
#include "searchkey.h"
#include "windowsearch.h"

namespace hexpeek {
namespace {

// Everything a reader can ask of two stores, asked of both.
void ExpectSameLog(const LogStore& compact, const LogStore& text)
{
    // The ASSERT lines leave only this function when they fail, so a caller goes on to its next
    // step. The counts come first because the loop below takes its bound from the text store and
    // uses it to index the compact one.
    ASSERT_EQ(compact.LineCount(), text.LineCount());
    ASSERT_EQ(compact.GetTextLen(), text.GetTextLen());
    const std::string whole = text.Text();
    ASSERT_EQ(compact.Text(), whole);
    for (LineIndex i = 0; i < text.LineCount(); ++i) {
        ASSERT_EQ(compact.Line(i), text.Line(i)) << "line " << i;
        ASSERT_EQ(compact.LineLength(i), text.Line(i).size()) << "line " << i;
        ASSERT_EQ(compact.LineStart(i), text.LineStart(i)) << "line " << i;
    }
    // The start of the line one past the last is a valid question and gives the whole length. The
    // check of `line + 1` below needs this when a byte falls in the last line.
    EXPECT_EQ(compact.LineStart(text.LineCount()), text.GetTextLen());
    // Every byte's line, and slices cut anywhere, from the line starts both ways.
    std::mt19937_64 random(5);
    // An empty log is skipped, since the remainder by a size of 0 is undefined.
    for (int n = 0; n < 300 && !whole.empty(); ++n) {
        const TextLength at = random() % whole.size();
        const LineIndex line = compact.LineAtText(at);
        ASSERT_EQ(line, text.LineAtText(at));
        ASSERT_LE(compact.LineStart(line), at);
        // A line owns the bytes from its start up to the next line's start, its closing "\r\n"
        // included, so an empty line still owns two.
        ASSERT_GT(compact.LineStart(line + 1), at);
    }
    EXPECT_EQ(compact.LineAtText(whole.size()), compact.LineCount());
    std::string saved;
    EXPECT_TRUE(compact.WriteText([&](std::string_view chunk) {
        // A chunk may pass the limit by part of a line. The longest line these tests store, a hit
        // of 300 bytes, takes 2 + 8 + 2 + 3 * 300 + 2 = 914 bytes, which 1024 covers.
        EXPECT_LE(chunk.size(), LogStore::kWriteChunkBytes + 1024);
        saved += chunk;
        return true;
    }));
    EXPECT_EQ(saved, whole);
    // 0xFF occurs in no stored line here, so a byte that was never written shows up as a
    // difference.
    std::string into(whole.size(), '\xFF');
    EXPECT_TRUE(compact.WriteTextInto(into.data(), [](TextLength, TextLength) { return true; }));
    EXPECT_EQ(into, whole);
}

// A run of hits at `offsets` whose bytes are `length` bytes from `data`, and the same as text lines.
void AppendBoth(const std::vector<ByteOffset>& offsets, const std::uint8_t* data, std::size_t length, LogStore& compact,
                LogStore& text)
{
    HitRun run(length);
    run.Reserve(offsets.size());
    HitLinePrinter printer;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Hit i takes its bytes from data + i, not from its offset, so neighbouring hits overlap
        // in the data. The caller must supply offsets.size() + length - 1 bytes.
        run.AppendReserved(offsets[i], data + i);
        text.Add(printer.HitLine(offsets[i], data + i, length));
    }
    compact.AppendRun(std::move(run));
}

TEST(CompactLog, RunsReadAsTextAcrossTheEightDigitBoundaryForEveryKeyLength)
{
    std::vector<std::uint8_t> bytes(4096);
    std::mt19937 random(9);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{16}, std::size_t{300}}) {
        SCOPED_TRACE(length);
        LogStore compact;
        LogStore text;
        for (LogStore* store : {&compact, &text}) {
            store->Add("[SrchStrt]");
            store->Add("File:f.bin");
            store->Add("Key: ??");
        }
        // Offsets up to and across 0x10000000, where the lines grow by a digit, in two runs.
        std::vector<ByteOffset> first;
        for (ByteOffset o = 0x0FFFFFF0 - 1000; o < 0x0FFFFFF0; o += 7) {
            first.push_back(o);
        }
        std::vector<ByteOffset> second;
        // These 32 offsets change width in the middle of the run: hits 0 to 15 have 7 digits, hits
        // 16 to 31 have 8. With one key byte the lines grow from 14 to 15 characters there, so a
        // line's place is not simply its index times one width.
        for (ByteOffset o = 0x0FFFFFF0; o < 0x10000010; ++o) {
            second.push_back(o);
        }
        // The last byte of this hit falls exactly on 0x7FFFFFFF, whatever the key length.
        second.push_back(0x7FFFFFFF - static_cast<ByteOffset>(length) + 1);
        AppendBoth(first, bytes.data(), length, compact, text);
        AppendBoth(second, bytes.data() + 100, length, compact, text);
        for (LogStore* store : {&compact, &text}) {
            store->Add("[SrchEnd]");
            store->Add("");  // an empty line among them
        }
        // Comparing here as well as at the end means that the last run is added to a store that
        // has already been read.
        ExpectSameLog(compact, text);
        // A run whose every hit is 8 digits wide, straight after text.
        AppendBoth({0x10000000, 0x20000000}, bytes.data(), length, compact, text);
        ExpectSameLog(compact, text);
    }
}

TEST(CompactLog, AWindowSearchWritesTheLinesOfTheTextSearchOnAnyNumberOfThreads)
{
    // 4 MiB with hits everywhere, split into parts whose edges fall anywhere.
    std::vector<std::uint8_t> data(std::size_t{4} << 20);
    std::mt19937 random(21);
    for (std::uint8_t& b : data) {
        // About a quarter of the bytes become 0x4D, so hits lie close together and some straddle
        // the edges between the threads' parts.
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
            ByteOffset compactLast = 0;
            ByteOffset textLast = 0;
            // With false the earlier line has to stay in front of the new ones. The reference
            // below goes through a sink that adds text lines, and the count, the last offset and
            // the whole log must agree with it.
            const std::int64_t found = SearchIntoLog(data.data(), static_cast<ByteCount>(size), "f.bin", key, false,
                                                     compact, compactLast, {}, threads);
            LogSink sink(text);
            EXPECT_EQ(found, RunSearch(data.data(), static_cast<ByteCount>(size), "f.bin", key, sink, textLast));
            EXPECT_EQ(compactLast, textLast);
            ExpectSameLog(compact, text);
        }
    }
}

TEST(CompactLog, ARunSetAsideAheadReadsBackTheSameFilledEmptiedOrGrownPastIt)
{
    constexpr std::size_t kAhead = std::size_t{1} << 20;
    std::vector<std::uint8_t> bytes(kAhead + 64);
    std::mt19937 random(17);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    // Emptied: nothing stays set aside.
    {
        HitRun run(2);
        run.ReserveAhead(kAhead);
        run.ShrinkToFit();
        EXPECT_LT(run.MemoryUsage(), std::size_t{4096});
    }
    // Filled to the hits set aside, then past them; every line as the plain run's.
    for (const std::size_t count : {std::size_t{1000}, kAhead, kAhead + 10}) {
        // The three counts leave most of the room unused, fill it exactly, and outgrow it by ten
        // hits.
        SCOPED_TRACE(count);
        HitRun ahead(3);
        ahead.ReserveAhead(kAhead);
        HitRun plain(3);
        for (std::size_t i = 0; i < count; ++i) {
            // Hit 349525 lands on 0x0FFFFFFF and the next on 0x10000002, so the two large counts
            // cross the boundary while the run of 1000 stays at 7 digits.
            const auto offset = static_cast<ByteOffset>(0x0FF00000 + 3 * i);  // across the 8-digit boundary
            for (HitRun* run : {&ahead, &plain}) {
                run->Reserve(1);
                run->AppendReserved(offset, bytes.data() + i % kAhead);
            }
        }
        ahead.ShrinkToFit();
        plain.ShrinkToFit();
        ASSERT_EQ(ahead.Size(), plain.Size());
        // The slack is small beside the room set aside: 1000 hits at 4 + 3 bytes take about 7000
        // bytes, while room kept for all of kAhead would be about 7 MiB.
        EXPECT_LE(ahead.MemoryUsage(), plain.MemoryUsage() + 8192);
        std::string a(64, ' ');
        std::string b(64, ' ');
        // The step keeps the sample near a thousand lines or fewer: 2 for 1000 hits, 1049 for
        // kAhead.
        for (std::size_t i = 0; i < count; i += count / 1000 + 1) {
            ASSERT_EQ(std::string_view(a.data(), ahead.WriteLine(i, a.data())),
                      std::string_view(b.data(), plain.WriteLine(i, b.data())))
                << i;
        }
        ASSERT_EQ(ahead.TextBefore(count), plain.TextBefore(count));
    }
}

TEST(CompactLog, AHugeRunIsWrittenInOrderByItsHelpersAndStopsAtARefusal)
{
    // Enough lines for dozens of pieces, made ahead on helper threads.
    constexpr std::size_t kHits = 3'000'000;
    std::vector<std::uint8_t> bytes(kHits);
    std::mt19937 random(3);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    HitRun run(1);
    run.Reserve(kHits);
    std::string expected = "[SrchStrt]\r\n";
    HitLinePrinter printer;
    for (std::size_t i = 0; i < kHits; ++i) {
        // Hit 1,500,000 is at 0x0FFFFFFF and the next has 8 digits, so pieces before and after the
        // middle have lines of different lengths. The whole text is 49,500,011 bytes.
        const auto offset = static_cast<ByteOffset>(0x0FFFFFFF - kHits / 2 + i);
        run.AppendReserved(offset, bytes.data() + i);
        expected += printer.HitLine(offset, bytes.data() + i, 1);
        expected += "\r\n";
    }
    LogStore log;
    log.Add("[SrchStrt]");
    log.AppendRun(std::move(run));
    std::string written;
    // The callback appends without a lock, so chunks must arrive one at a time and in text order
    // even though helpers make them.
    EXPECT_TRUE(log.WriteText([&](std::string_view chunk) {
        written += chunk;
        return true;
    }));
    EXPECT_TRUE(written == expected) << "the saved text differs from the lines";
    for (const int refuseAt : {1, 2, 7, 30}) {
        int calls = 0;
        // The call numbered refuseAt returns false, and the equal count below proves that no chunk
        // is offered after it.
        EXPECT_FALSE(log.WriteText([&](std::string_view) { return ++calls < refuseAt; }));
        EXPECT_EQ(calls, refuseAt);
    }

    // Written into memory by several threads, each piece where it belongs, and only once it is
    // prepared: the prepared pieces cover the text exactly, and after a refusal nothing else is written.
    for (const int refuseAt : {0, 1, 7, 30}) {
        SCOPED_TRACE(refuseAt);
        std::string into(expected.size(), '\xFF');
        std::mutex mutex;
        std::vector<std::pair<TextLength, TextLength>> prepared;
        int calls = 0;
        const bool whole = log.WriteTextInto(into.data(), [&](TextLength from, TextLength to) {
            const std::lock_guard lock(mutex);
            // The count starts at 1, so a refuseAt of 0 never refuses. Other threads may still ask
            // after the refusal; they get true and their pieces are recorded, so those must be
            // written too.
            if (++calls == refuseAt) {
                return false;
            }
            prepared.emplace_back(from, to);
            return true;
        });
        EXPECT_EQ(whole, refuseAt == 0);
        // Threads prepare pieces in any order; sorting lets one pass find overlaps and gaps. A gap
        // is allowed only after a refusal.
        std::sort(prepared.begin(), prepared.end());
        std::string made(expected.size(), '\xFF');
        TextLength end = 0;
        for (const auto& [from, to] : prepared) {
            ASSERT_GE(from, end) << "pieces overlap";
            ASSERT_LT(from, to);
            if (refuseAt == 0) {
                ASSERT_EQ(from, end) << "a gap in the pieces";
            }
            // This builds what memory should hold: the expected text in each prepared piece and
            // the 0xFF filler elsewhere.
            made.replace(from, to - from, expected, from, to - from);
            end = to;
        }
        if (refuseAt == 0) {
            EXPECT_EQ(end, expected.size());
        }
        EXPECT_TRUE(into == made) << "bytes outside the prepared pieces were written, or some were missed";
    }
}

TEST(CompactLog, RunsKeepTheirBytesWhenTheDataIsGoneAndClearFirstEmptiesTheLog)
{
    std::vector<std::uint8_t> data(1 << 20, 0x00);
    for (std::size_t i = 0; i < data.size(); i += 4099) {
        data[i] = 0xE8;
        // The second byte rises by 3 from one planted hit to the next, modulo 256, so a line
        // showing another hit's bytes is noticed.
        data[i + 1] = static_cast<std::uint8_t>(i);
    }
    const CompiledKey key = CompileSearchKey("E8??");
    LogStore compact;
    LogStore text;
    ByteOffset last = 0;
    SearchIntoLog(data.data(), static_cast<ByteCount>(data.size()), "a.bin", key, false, compact, last);
    LogSink textSink(text);
    RunSearch(data.data(), static_cast<ByteCount>(data.size()), "a.bin", key, textSink, last);
    // The data is overwritten and freed, as when another file is loaded: the log still reads the same.
    std::fill(data.begin(), data.end(), 0xE8);
    data.clear();
    data.shrink_to_fit();
    ExpectSameLog(compact, text);

    // Clear+Search on another file: only the new search is left, in both.
    std::vector<std::uint8_t> other(5000, 0xE8);
    SearchIntoLog(other.data(), 5000, "b.bin", key, true, compact, last);
    // The true above empties the compact log as part of the search; the text store has to be
    // cleared by hand before its own search.
    text.Clear();
    RunSearch(other.data(), 5000, "b.bin", key, textSink, last);
    ExpectSameLog(compact, text);
    EXPECT_EQ(compact.Line(1), "File:b.bin");
    compact.Clear();
    EXPECT_EQ(compact.LineCount(), 0u);
    EXPECT_EQ(compact.GetTextLen(), 0u);
    EXPECT_EQ(compact.Text(), "");
}

TEST(CompactLog, AHitLineCostsFourBytesPlusTheKeysOnceTheSearchHasEnded)
{
    std::vector<std::uint8_t> data(std::size_t{8} << 20, 0x00);
    LogStore log;
    ByteOffset last = 0;
    EXPECT_EQ(SearchIntoLog(data.data(), static_cast<ByteCount>(data.size()), "z.bin", CompileSearchKey("00"), false,
                            log, last),
              static_cast<std::int64_t>(data.size()));
    const double perLine = static_cast<double>(log.MemoryUsage()) / static_cast<double>(log.LineCount());
    // The bound is 4 bytes for the offset, 1 for the key byte and 1 to spare. As text each of
    // these lines would take 16 bytes with its line break.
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
            // The number is in units of 1024 bytes; stoul skips the blanks before it and stops at
            // the unit, so "VmSize:  12345 kB" gives 12,641,280.
            return std::stoul(line.substr(7)) * 1024;
        }
    }
    return 0;
}

TEST(CompactLog, MemoryRunningOutKeepsEveryLineStoredSoFarWithoutTheEnd)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves; the optimised build runs this";
#else
    // 256 Mi hits of "00" need 1.25 GB of runs; the child may grow by 300 MB only.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The data is allocated before the limit is measured, so it does not use up the 300 MB of
        // growth.
        std::vector<std::uint8_t> zeros(std::size_t{256} << 20, 0x00);
        LogStore log;
        const rlimit limit{AddressSpaceBytes() + (std::size_t{300} << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        ByteOffset last = 0;
        try {
            SearchIntoLog(zeros.data(), static_cast<ByteCount>(zeros.size()), "z.bin", CompileSearchKey("00"), false,
                          log, last, {}, 3);
            // The child reports through its exit code: 1 when memory did not run out, 2 for wrong
            // frame lines, 3 for a wrong hit line, 4 for a wrong last offset. _exit skips the exit
            // handlers and buffered output inherited from the parent.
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
        // Three header lines precede hit 0, so the last line, lines - 1, holds offset lines - 4:
        // ten lines mean hits 0 to 6.
        _exit(last == static_cast<ByteOffset>(lines - 4) ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, as after an exception nobody caught, fails here before its code
    // is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace hexpeek
