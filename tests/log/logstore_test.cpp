// Tests of the log store: its text, lines, length, clearing, streaming and change notification.
#include "logstore.h"
#include "logtext.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace hexpeek {
namespace {

// Adds `lines` to `store` and gives the text they must make: each line followed by CR LF.
std::string AddAll(LogStore& store, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        store.Add(line);
        text += line + "\r\n";
    }
    return text;
}

TEST(LogStoreTest, EmptyStoreHasNoTextNoLinesAndNoMemory)
{
    const LogStore store;
    EXPECT_EQ(store.GetTextLen(), 0U);
    EXPECT_EQ(store.LineCount(), 0U);
    EXPECT_TRUE(store.Text().empty());
    EXPECT_EQ(store.MemoryUsage(), 0U);
    EXPECT_EQ(store.LineStart(0), 0U);
}

TEST(LogStoreTest, TextIsEveryLineFollowedByCrLfAndLinesComeBackWithout)
{
    // An empty line, code page 932 double-byte characters (one with a trail byte 0x5C), half-width
    // katakana, and the line formats a search writes.
    const std::vector<std::string> lines = {
        "[SrchStrt]",   "File:D:\\\x95\x5c\\a.bin", "Key: 4d5a?0", "  0000001: 4D 5A 90 ", "",
        "\xB1\xB2\xB3", std::string(58, '-'),       "[SrchEnd]",
    };
    LogStore store;
    const std::string expected = AddAll(store, lines);

    EXPECT_EQ(store.Text(), expected);
    EXPECT_EQ(store.GetTextLen(), expected.size());
    ASSERT_EQ(store.LineCount(), lines.size());
    TextLength start = 0;
    for (LineIndex i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(store.Line(i), lines[i]) << "line " << i;
        EXPECT_EQ(store.LineStart(i), start) << "line " << i;
        start += lines[i].size() + 2;
    }
    EXPECT_EQ(store.LineStart(store.LineCount()), store.GetTextLen());
}

TEST(LogStoreTest, ManyLinesSurviveGrowthAndMemoryStaysWithinTwiceTheText)
{
    // Enough hit lines to make both buffers grow many times, and to leave the heap for mapped blocks.
    LogStore store;
    constexpr LineIndex kLines = 300000;
    for (LineIndex i = 0; i < kLines; ++i) {
        store.Add("  " + std::to_string(1000000 + i) + ": 4D 5A 90 00 ");
    }
    ASSERT_EQ(store.LineCount(), kLines);
    EXPECT_EQ(store.Line(0), "  1000000: 4D 5A 90 00 ");
    EXPECT_EQ(store.Line(kLines / 2), "  " + std::to_string(1000000 + kLines / 2) + ": 4D 5A 90 00 ");
    EXPECT_EQ(store.Line(kLines - 1), "  " + std::to_string(1000000 + kLines - 1) + ": 4D 5A 90 00 ");
    EXPECT_EQ(store.GetTextLen(), kLines * (23 + 2));
    EXPECT_EQ(store.Text().substr(store.Text().size() - 4), "0 \r\n");
    EXPECT_GE(store.MemoryUsage(), store.GetTextLen() + kLines * sizeof(TextLength));
    EXPECT_LE(store.MemoryUsage(), 2 * store.GetTextLen());
}

TEST(LogStoreTest, ClearReleasesEverythingAndTheStoreStartsAfresh)
{
    LogStore store;
    AddAll(store, {"one", "two", "three"});
    EXPECT_EQ(store.ClearCount(), 0U);

    store.Clear();
    EXPECT_EQ(store.GetTextLen(), 0U);
    EXPECT_EQ(store.LineCount(), 0U);
    EXPECT_TRUE(store.Text().empty());
    EXPECT_EQ(store.MemoryUsage(), 0U);
    EXPECT_EQ(store.ClearCount(), 1U);

    store.Clear();  // clearing an empty log is harmless
    EXPECT_EQ(store.ClearCount(), 2U);

    const std::string expected = AddAll(store, {"after", ""});
    EXPECT_EQ(store.Text(), expected);
    EXPECT_EQ(store.Line(0), "after");
    EXPECT_EQ(store.Line(1), "");
}

TEST(LogStoreTest, WriteTextHandsOutTheWholeTextInChunks)
{
    LogStore store;
    std::string expected;
    // A little over two and a half chunks, so there are full chunks and a short last one.
    for (int i = 0; expected.size() < LogStore::kWriteChunkBytes * 5 / 2; ++i) {
        const std::string line = "  " + std::to_string(i) + ": AA BB ";
        store.Add(line);
        expected += line + "\r\n";
    }

    std::vector<std::size_t> sizes;
    std::string written;
    WriteLogText(store, [&](std::string_view chunk) {
        sizes.push_back(chunk.size());
        written.append(chunk);
    });
    EXPECT_EQ(written, expected);
    ASSERT_EQ(sizes.size(), 3U);
    EXPECT_EQ(sizes[0], LogStore::kWriteChunkBytes);
    EXPECT_EQ(sizes[1], LogStore::kWriteChunkBytes);
    EXPECT_EQ(sizes[2], expected.size() - 2 * LogStore::kWriteChunkBytes);
}

TEST(LogStoreTest, WriteTextStopsAtTheFirstFailedWrite)
{
    LogStore store;
    while (store.GetTextLen() < LogStore::kWriteChunkBytes * 3) {
        store.Add("  0000000: 00 ");
    }
    struct Refused {};
    int calls = 0;
    EXPECT_THROW(WriteLogText(store,
                              [&](std::string_view) {
                                  if (++calls == 2) {
                                      throw Refused{};
                                  }
                              }),
                 Refused);
    EXPECT_EQ(calls, 2);
}

TEST(LogStoreTest, WriteTextOfAnEmptyLogSucceedsWithoutWriting)
{
    const LogStore store;
    bool called = false;
    WriteLogText(store, [&](std::string_view) { called = true; });
    EXPECT_FALSE(called);
}

TEST(LogStoreTest, ListenerFiresOncePerBurstUntilAcknowledged)
{
    LogStore store;
    int calls = 0;
    LineIndex linesSeen = 0;
    store.SetChangeListener([&] {
        ++calls;
        linesSeen = store.LineCount();  // called after the change is made
    });

    for (int i = 0; i < 1000; ++i) {
        store.Add("line");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(linesSeen, 1U);

    store.Clear();  // still the same unacknowledged burst
    EXPECT_EQ(calls, 1);

    store.AcknowledgeChange();
    store.Clear();
    store.Add("again");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(linesSeen, 0U);

    store.AcknowledgeChange();
    store.Add("more");
    EXPECT_EQ(calls, 3);

    store.SetChangeListener({});
    store.AcknowledgeChange();
    store.Add("unheard");  // no listener: nothing to call, nothing breaks
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(store.LineCount(), 3U);
}

TEST(LogStoreTest, InstallingAListenerArmsItEvenAfterEarlierChanges)
{
    LogStore store;
    store.Add("before any listener");
    int calls = 0;
    store.SetChangeListener([&] { ++calls; });
    store.Add("first heard");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace hexpeek

namespace hexpeek {

// Reads on several threads at once, as the copy of a large selection makes them, see what one
// thread sees: no read may write anything the store shares (ThreadSanitizer checks the rest).
TEST(LogStoreTest, ReadsFromManyThreadsAtOnceSeeWhatOneThreadSees)
{
    LogStore store;
    std::vector<std::uint8_t> bytes(3);
    for (int segment = 0; segment < 12; ++segment) {
        store.Add("[SrchStrt]");
        HitRun run(3);
        run.Reserve(500);
        for (int hit = 0; hit < 500; ++hit) {
            bytes = {static_cast<std::uint8_t>(hit), static_cast<std::uint8_t>(segment), 0x5A};
            run.AppendReserved(static_cast<ByteOffset>(segment * 100000 + hit * 7), bytes.data());
        }
        store.AppendRun(std::move(run));
        store.Add("[SrchEnd]");
    }
    const LineIndex lines = store.LineCount();
    std::vector<TextLength> starts(static_cast<std::size_t>(lines) + 1);
    std::vector<std::string> texts(static_cast<std::size_t>(lines));
    for (LineIndex i = 0; i < lines; ++i) {
        starts[static_cast<std::size_t>(i)] = store.LineStart(i);
        texts[static_cast<std::size_t>(i)] = std::string(store.Line(i));
    }
    starts.back() = store.LineStart(lines);

    constexpr int kThreads = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            // Each thread jumps about from its own starting point, so the threads keep landing in
            // different segments.
            for (LineIndex k = 0; k < lines; ++k) {
                const LineIndex i = (k * 7919 + static_cast<LineIndex>(t) * 1237) % lines;
                const auto at = static_cast<std::size_t>(i);
                mismatches[static_cast<std::size_t>(t)] +=
                    (store.LineStart(i) != starts[at]) + (store.Line(i) != texts[at]) +
                    (store.LineLength(i) != texts[at].size()) + (store.LineAtText(starts[at]) != i);
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace hexpeek
