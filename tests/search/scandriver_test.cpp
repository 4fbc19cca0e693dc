// Tests of the search run as a sink sees it: the order of calls, a sink that stops the run, a stuck scan.
#include "referencesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "scandriver.h"

namespace hexpeek {
namespace {

// Records every call; takes at most `room` hits in all, then refuses the rest.
class RecordingSink : public HitSink {
public:
    explicit RecordingSink(std::size_t room = SIZE_MAX) : room_(room) {}

    void Begin(std::string_view fileLabel, std::string_view acceptedKey) override
    {
        calls.push_back("Begin " + std::string(fileLabel) + " " + std::string(acceptedKey));
    }
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        calls.push_back("Matched");
        for (; taken < batch.Size() && hits.size() < room_; ++taken) {
            hits.push_back(batch.offsets[taken]);
            bytes.emplace_back(reinterpret_cast<const char*>(batch.Bytes(taken)), batch.length);
        }
    }
    void End() override { calls.push_back("End"); }

    std::vector<std::string> calls;
    std::vector<ByteOffset> hits;
    std::vector<std::string> bytes;

private:
    std::size_t room_;
};

const std::vector<std::uint8_t> kData = {0x00, 0x4D, 0x5A, 0x90, 0x00, 0x4D, 0x5A, 0x50, 0xFF, 0x4D, 0x5A, 0x00};

TEST(RunSearch, HandsHeaderHitsAndEndToTheSink)
{
    RecordingSink sink;
    ByteOffset lastHit = 77;
    const CompiledKey key = CompileSearchKey("4d5a?");
    EXPECT_EQ(test::ReferenceSearch(kData.data(), 12, "a.bin", key, sink, lastHit), 1);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"Begin a.bin 4d5a0?", "Matched", "End"}));
    EXPECT_EQ(sink.hits, (std::vector<ByteOffset>{9}));
    EXPECT_EQ(sink.bytes, (std::vector<std::string>{std::string("\x4D\x5A\x00", 3)}));
    EXPECT_EQ(lastHit, 9);
}

TEST(RunSearch, SinkTakingFewerHitsStopsTheRunWithoutEnd)
{
    // "??" over 10,000 bytes gives batches of thousands; the sink stops at several points, the
    // first batch included.
    const std::vector<std::uint8_t> data(10000, 0xAB);
    const CompiledKey key = CompileSearchKey("??");
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4097}}) {
        SCOPED_TRACE(room);
        RecordingSink sink(room);
        ByteOffset lastHit = 5;
        EXPECT_EQ(test::ReferenceSearch(data.data(), 10000, "f", key, sink, lastHit), static_cast<std::int64_t>(room));
        ASSERT_FALSE(sink.calls.empty());
        EXPECT_NE(sink.calls.back(), "End");
        EXPECT_EQ(sink.calls.back(), "Matched");  // nothing is offered once the sink refused
        EXPECT_EQ(lastHit, room == 0 ? -1 : static_cast<ByteOffset>(room - 1));
    }
}

TEST(RunSearch, SinkSeesNothingForAKeyThatIsNotCompiled)
{
    RecordingSink sink;
    ByteOffset lastHit = 42;
    EXPECT_THROW(test::ReferenceSearch(kData.data(), 12, "x", CompileSearchKey("4D 5A"), sink, lastHit),
                 std::invalid_argument);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(lastHit, 42);
}

TEST(DriveScan, AStepThatNeitherFindsNorMovesIsAFaultNotAHang)
{
    RecordingSink sink;
    ByteOffset lastHit = -1;
    int calls = 0;
    // Moves on twice, then sticks at 20.
    const ScanStep stuck = [&](ByteOffset first, ByteOffset end, std::span<ByteOffset>) {
        ++calls;
        return FastScanner::Batch{0, calls <= 2 ? std::min<ByteOffset>(first + 10, end) : first};
    };
    EXPECT_THROW(DriveScan(0, 100, 1000, stuck, kData.data(), 1, sink, lastHit, {}), std::logic_error);
    EXPECT_EQ(calls, 3);
}

TEST(DriveScan, HitsAtTheSameStartAreNoFaultWhileTheyAreTaken)
{
    // A full batch may end with next just past its last hit; only a batch with no hit must move.
    RecordingSink sink;
    ByteOffset lastHit = -1;
    const ScanStep step = [](ByteOffset first, ByteOffset end, std::span<ByteOffset> out) {
        out[0] = first;
        return FastScanner::Batch{1, first + 1 < end ? first + 1 : end};
    };
    const DriveResult result = DriveScan(0, 5, 1000, step, kData.data(), 1, sink, lastHit, {});
    EXPECT_EQ(result.hits, 5);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(sink.hits, (std::vector<ByteOffset>{0, 1, 2, 3, 4}));
    EXPECT_EQ(lastHit, 4);
}

}  // namespace
}  // namespace hexpeek
