// Hits kept as compact runs read back byte for byte as the same lines kept as text: lines, slices, saves.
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
#include "logtext.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "samelog.h"
#include "searchkey.h"

namespace hexpeek {
namespace {

using test::ExpectSameLog;

// A run of hits at `offsets` whose bytes are `length` bytes from `data`, and the same as text lines.
void AppendBoth(const std::vector<ByteOffset>& offsets, const std::uint8_t* data, std::size_t length, LogStore& compact,
                LogStore& text)
{
    HitRun run(length);
    run.Reserve(offsets.size());
    HitLinePrinter printer;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        run.AppendReserved(offsets[i], data + i);
        text.Add(printer.HitLine(offsets[i], data + i, length));
    }
    compact.AppendRun(std::move(run));
}

TEST(HitRun, RunsReadAsTextAcrossTheEightDigitBoundaryForEveryKeyLength)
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
        for (ByteOffset o = 0x0FFFFFF0; o < 0x10000010; ++o) {
            second.push_back(o);
        }
        second.push_back(0x7FFFFFFF - static_cast<ByteOffset>(length) + 1);
        AppendBoth(first, bytes.data(), length, compact, text);
        AppendBoth(second, bytes.data() + 100, length, compact, text);
        for (LogStore* store : {&compact, &text}) {
            store->Add("[SrchEnd]");
            store->Add("");  // an empty line among them
        }
        ExpectSameLog(compact, text);
        // A run whose every hit is 8 digits wide, straight after text.
        AppendBoth({0x10000000, 0x20000000}, bytes.data(), length, compact, text);
        ExpectSameLog(compact, text);
    }
}

// A run counting from a base, as the window keeps each part of a file past 4 GiB: its lines, their
// lengths and places read as the same lines kept as text, where the digits grow inside the run
// (at 0x10000000, 0x100000000 and 0x1000000000) and where they do not.
TEST(HitRun, RunsWithABaseReadAsTextWhereverTheDigitsGrow)
{
    // Hits at offsets below 0x2000, each reading up to 5 bytes from its offset.
    std::vector<std::uint8_t> bytes(0x2000 + 5);
    std::mt19937 random(10);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    for (const std::uint64_t base : {std::uint64_t{0x0FFFF000}, std::uint64_t{0xFFFFF000}, std::uint64_t{0x100000000},
                                     std::uint64_t{0xFFFFFF000}, std::uint64_t{0x123456789A0}}) {
        for (const std::size_t length : {std::size_t{1}, std::size_t{5}}) {
            SCOPED_TRACE(std::to_string(base) + " " + std::to_string(length));
            LogStore compact;
            LogStore text;
            for (LogStore* store : {&compact, &text}) {
                store->Add("[SrchStrt]");
            }
            HitRun run(length, base);
            std::vector<ByteOffset> offsets;
            for (ByteOffset o = 0; o < 0x2000; o += 3) {
                offsets.push_back(o);
            }
            run.Reserve(offsets.size());
            run.AppendReserved(offsets.data(), offsets.size() / 2, bytes.data());
            std::string line(MaxHitLineLength(length), '\0');
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                if (i >= offsets.size() / 2) {
                    run.AppendReserved(offsets[i], bytes.data() + offsets[i]);
                }
                const char* end = WriteWideHitLine(base + static_cast<std::uint64_t>(offsets[i]),
                                                   bytes.data() + offsets[i], length, line.data());
                text.Add(std::string_view(line.data(), static_cast<std::size_t>(end - line.data())));
            }
            compact.AppendRun(std::move(run));
            for (LogStore* store : {&compact, &text}) {
                store->Add("[SrchEnd]");
            }
            ExpectSameLog(compact, text);
        }
    }
}

TEST(HitRun, ARunSetAsideAheadReadsBackTheSameFilledEmptiedOrGrownPastIt)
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
        SCOPED_TRACE(count);
        HitRun ahead(3);
        ahead.ReserveAhead(kAhead);
        HitRun plain(3);
        for (std::size_t i = 0; i < count; ++i) {
            const auto offset = static_cast<ByteOffset>(0x0FF00000 + 3 * i);  // across the 8-digit boundary
            for (HitRun* run : {&ahead, &plain}) {
                run->Reserve(1);
                run->AppendReserved(offset, bytes.data() + i % kAhead);
            }
        }
        ahead.ShrinkToFit();
        plain.ShrinkToFit();
        ASSERT_EQ(ahead.Size(), plain.Size());
        EXPECT_LE(ahead.MemoryUsage(), plain.MemoryUsage() + 8192);
        std::string a(64, ' ');
        std::string b(64, ' ');
        for (std::size_t i = 0; i < count; i += count / 1000 + 1) {
            ASSERT_EQ(std::string_view(a.data(), ahead.WriteLine(i, a.data())),
                      std::string_view(b.data(), plain.WriteLine(i, b.data())))
                << i;
        }
        ASSERT_EQ(ahead.TextBefore(count), plain.TextBefore(count));
    }
}

TEST(HitRun, AHugeRunIsWrittenInOrderByItsHelpersAndStopsAtARefusal)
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
        const auto offset = static_cast<ByteOffset>(0x0FFFFFFF - kHits / 2 + i);
        run.AppendReserved(offset, bytes.data() + i);
        expected += printer.HitLine(offset, bytes.data() + i, 1);
        expected += "\r\n";
    }
    LogStore log;
    log.Add("[SrchStrt]");
    log.AppendRun(std::move(run));
    std::string written;
    WriteLogText(log, [&](std::string_view chunk) { written += chunk; });
    EXPECT_TRUE(written == expected) << "the saved text differs from the lines";
    // A write that fails (a full disk) stops the helpers; no piece after it is handed out.
    struct Refused {};
    for (const int refuseAt : {1, 2, 7, 30}) {
        int calls = 0;
        EXPECT_THROW(WriteLogText(log,
                                  [&](std::string_view) {
                                      if (++calls == refuseAt) {
                                          throw Refused{};
                                      }
                                  }),
                     Refused);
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
        const bool whole = WriteLogTextInto(log, into.data(), [&](TextLength from, TextLength to) {
            const std::lock_guard lock(mutex);
            if (++calls == refuseAt) {
                return false;
            }
            prepared.emplace_back(from, to);
            return true;
        });
        EXPECT_EQ(whole, refuseAt == 0);
        std::sort(prepared.begin(), prepared.end());
        std::string made(expected.size(), '\xFF');
        TextLength end = 0;
        for (const auto& [from, to] : prepared) {
            ASSERT_GE(from, end) << "pieces overlap";
            ASSERT_LT(from, to);
            if (refuseAt == 0) {
                ASSERT_EQ(from, end) << "a gap in the pieces";
            }
            made.replace(from, to - from, expected, from, to - from);
            end = to;
        }
        if (refuseAt == 0) {
            EXPECT_EQ(end, expected.size());
        }
        EXPECT_TRUE(into == made) << "bytes outside the prepared pieces were written, or some were missed";
    }
}

}  // namespace
}  // namespace hexpeek
