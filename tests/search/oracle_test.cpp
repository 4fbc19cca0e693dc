// The naive oracle against hand-worked cases, then every scan against it: keys by data by level, at every alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fastscanner.h"
#include "hitsink.h"
#include "keysetscanner.h"
#include "naivesearch.h"
#include "scanoracle.h"
#include "searchkey.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NaiveOracle, FindsTheHandWorkedMatches)
{
    struct Case {
        const char* name;
        Bytes data;
        std::string accepted;
        std::vector<std::uint64_t> hits;
    };
    const Bytes example = {0x00, 0x4D, 0x5A, 0x90, 0x00, 0x4D, 0x5A, 0x50, 0xFF, 0x4D, 0x5A, 0x00};
    const std::vector<Case> cases = {
        {"low-half wildcard, last match ends on the last byte", example, "4d5a?0", {1, 5, 9}},
        {"high half of 0 from an odd key", example, "4d5a0?", {9}},
        {"single byte", example, "00", {0, 4, 11}},
        {"key as long as the data", {0x4D, 0x5A}, "4D5A", {0}},
        {"key longer than the data", {0x4D, 0x5A}, "4D5A00", {}},
        {"no data", {}, "4D", {}},
        {"?? matches every byte", {0x00, 0x7F, 0x80, 0xFF, 0x41}, "??", {0, 1, 2, 3, 4}},
        {"all-wildcard key over a shorter span", {0x01, 0x02, 0x03}, "????", {0, 1}},
        {"overlapping matches", {0xAA, 0xAA, 0xAA}, "AAaa", {0, 1}},
        {"mismatch on the last position", {0x4D, 0x5A, 0x91, 0x4D, 0x5A, 0x90}, "4D5A90", {3}},
        {"low half fixed", {0x00, 0x10, 0xF0, 0x01, 0x0F}, "?0", {0, 1, 2}},
        {"high half fixed", {0x00, 0x0F, 0x10, 0xF0, 0xFF}, "0?", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::NaiveHits(c.accepted, c.data.data(), c.data.size()), c.hits);
    }
    EXPECT_THROW((void)test::NaiveHits("4", nullptr, 0), std::invalid_argument);
    EXPECT_THROW((void)test::NaiveHits("4G", nullptr, 0), std::invalid_argument);
}

// Keys of every shape a scan treats apart: one byte, short and long, wildcard halves and whole
// wildcard bytes at either end and inside, longer than a vector of 32 and of 64 bytes.
const char* const kKeys[] = {
    "4D",
    "?0",
    "4?",
    "4D5A",
    "??5A",
    "4D??",
    "4D5A9000",
    "4?5?9?0?",
    "E8????????",
    "4D5A??????????00",
    "0000000000000000",
    "4D5A90000300000004000000FFFF0000B800000000000000400000000000000000",
    "4D5A90000300000004000000FFFF0000B8000000000000004000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000080000000",
};

// Data for the keys: random bytes over a small alphabet (so that partial matches abound), with each
// key planted at its start, in the middle, and ending on the last byte.
Bytes DataFor(const std::vector<CompiledKey>& keys, std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::uint8_t alphabet[] = {0x00, 0x4D, 0x5A, 0x90, 0xE8, 0xFF, 0x40, 0xB8};
    Bytes data(size);
    for (std::uint8_t& byte : data) {
        byte = alphabet[random() % sizeof alphabet];
    }
    for (const CompiledKey& key : keys) {
        const std::size_t n = key.table.Positions();
        for (const std::size_t at : {std::size_t{0}, size / 2, size - std::min(size, n)}) {
            for (std::size_t j = 0; j < n && at + j < size; ++j) {
                const FastKey fast(key);
                data[at + j] = static_cast<std::uint8_t>(fast.Value(j) | (random() & ~fast.Mask(j)));
            }
        }
    }
    return data;
}

// The keys' hits by a key set scanner, each key's into its own list.
class ListSink final : public HitSink {
public:
    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        for (; taken < batch.Size(); ++taken) {
            hits.push_back(batch.offsets[taken]);
        }
    }
    void End() override {}
    std::vector<ByteOffset> hits;
};

TEST(ScansAgainstTheOracle, EveryKeyAtEveryLevelAndAlignmentFindsWhatTheOracleFinds)
{
    std::vector<CompiledKey> keys;
    for (const char* text : kKeys) {
        keys.push_back(CompileSearchKey(text));
        ASSERT_EQ(keys.back().status, KeyStatus::Compiled) << text;
    }
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{64}, std::size_t{200}, std::size_t{4099}}) {
        const Bytes data = DataFor(keys, size, static_cast<std::uint32_t>(size));
        std::vector<std::vector<ByteOffset>> unpadded;
        for (const CompiledKey& key : keys) {
            unpadded.push_back(test::OracleHits(data.data(), static_cast<ByteCount>(data.size()), key));
        }
        for (const ScanLevel level : kScanLevels) {
            if (!FastScanner::Available(level)) {
                continue;  // ScanLevels.EveryLevelRunsOnThisMachine says which, and why
            }
            const KeySetScanner set(keys, KeySetScanner::Filter::Always, level);
            // The same bytes after every padding up to 64: every alignment of the data against the
            // vector loads, and of its end against a page of the buffer.
            for (std::size_t pad = 0; pad <= 64; ++pad) {
                Bytes padded(pad, 0x4D);
                padded.insert(padded.end(), data.begin(), data.end());
                const auto total = static_cast<ByteCount>(padded.size());
                std::vector<ListSink> sinks(keys.size());
                std::vector<HitSink*> pointers;
                for (ListSink& sink : sinks) {
                    pointers.push_back(&sink);
                }
                std::vector<std::int64_t> counts(keys.size(), 0);
                set.Scan(padded.data(), total, static_cast<ByteOffset>(pad), total, pointers, counts);
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    std::vector<ByteOffset> expected = unpadded[k];
                    for (ByteOffset& hit : expected) {
                        hit += static_cast<ByteOffset>(pad);
                    }
                    const FastScanner scanner(keys[k], level);
                    ASSERT_EQ(test::FastHits(scanner, padded.data(), total, static_cast<ByteOffset>(pad)), expected)
                        << kKeys[k] << " " << ScanLevelName(level) << " size " << size << " pad " << pad;
                    ASSERT_EQ(sinks[k].hits, expected)
                        << "set: " << kKeys[k] << " " << ScanLevelName(level) << " size " << size << " pad " << pad;
                }
            }
        }
    }
}

}  // namespace
}  // namespace hexpeek
