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

// Long keys without wildcards go by their period from match to match: runs of overlapping matches,
// runs broken and taken up again, a period that does not divide the key, and batches that fill in
// the middle of a run (a small room), each against the oracle at every level.
TEST(ScansAgainstTheOracle, LongKeysWithoutWildcardsFindEveryMatchInRunsAndAcrossBatches)
{
    const auto repeat = [](const std::string& unit, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text += unit;
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string key;  // accepted text
        Bytes data;
    };
    Bytes zeros(5000, 0x00);
    Bytes broken = zeros;
    for (const std::size_t at : {std::size_t{700}, std::size_t{701}, std::size_t{2500}, std::size_t{4990}}) {
        broken[at] = 0x01;
    }
    Bytes abab(6000);
    Bytes ababBroken(6000);
    Bytes abc(6000);  // for a key of period 3 whose length is no multiple of it
    for (std::size_t i = 0; i < 6000; ++i) {
        abab[i] = i % 2 == 0 ? 0xAB : 0xCD;
        ababBroken[i] = i == 3001 ? 0xCE : abab[i];
        abc[i] = static_cast<std::uint8_t>(0x41 + i % 3);
    }
    const std::vector<Case> cases = {
        {"64 zeros on zeros", repeat("00", 64), zeros},
        {"1000 zeros on zeros", repeat("00", 1000), zeros},
        {"200 zeros on zeros broken here and there", repeat("00", 200), broken},
        {"zeros and a last 01", repeat("00", 99) + "01", broken},
        {"period 2", repeat("ABCD", 100), abab},
        {"period 2 broken", repeat("abcd", 100), ababBroken},
        {"period 3, length 100", repeat("414243", 33) + "41", abc},
        {"no period shorter than the key", "4142434445464748" + repeat("00", 60), abc},
    };
    for (const Case& c : cases) {
        const CompiledKey key = CompileSearchKey(c.key);
        ASSERT_EQ(key.status, KeyStatus::Compiled) << c.name;
        const auto size = static_cast<ByteCount>(c.data.size());
        const std::vector<ByteOffset> expected = test::OracleHits(c.data.data(), size, key);
        for (const ScanLevel level : kScanLevels) {
            if (!FastScanner::Available(level)) {
                continue;
            }
            const FastScanner scanner(key, level);
            for (const std::size_t room : {FastScanner::kMinimumRoom, std::size_t{4096}}) {
                for (const ByteOffset first : {0, 1, 333}) {
                    std::vector<ByteOffset> want;
                    for (const ByteOffset hit : expected) {
                        if (hit >= first) {
                            want.push_back(hit);
                        }
                    }
                    ASSERT_EQ(test::FastHits(scanner, c.data.data(), size, first, room), want)
                        << c.name << " " << ScanLevelName(level) << " room " << room << " first " << first;
                }
            }
        }
    }
}

}  // namespace
}  // namespace hexpeek
