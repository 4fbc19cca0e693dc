// Tests of the key set's one-pass filter against each key's own scan: random sets of every shape, ranges, strides,
// dense hits.
#include "keysetscanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scanoracle.h"
#include "searchkey.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Filter = KeySetScanner::Filter;

// Keeps the offsets it is given and says when they do not rise or come with the wrong length.
class KeepingSink final : public HitSink {
public:
    explicit KeepingSink(std::size_t length) : length_(length) {}
    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        EXPECT_EQ(batch.length, length_);
        for (; taken < batch.Size(); ++taken) {
            EXPECT_TRUE(offsets.empty() || batch.offsets[taken] > offsets.back()) << "out of order";
            offsets.push_back(batch.offsets[taken]);
        }
    }
    void End() override {}
    std::vector<ByteOffset> offsets;

private:
    std::size_t length_;
};

// Every key's hits over the starts [first, end), one sink per key.
std::vector<std::vector<ByteOffset>> SetHits(const KeySetScanner& set, const Bytes& data, ByteOffset first,
                                             ByteOffset end)
{
    std::vector<KeepingSink> sinks;
    sinks.reserve(set.Size());
    std::vector<HitSink*> pointers;
    for (std::size_t k = 0; k < set.Size(); ++k) {
        pointers.push_back(&sinks.emplace_back(set.Scanner(k).Key().Positions()));
    }
    std::vector<std::int64_t> counts(set.Size(), 0);
    set.Scan(data.data(), static_cast<ByteCount>(data.size()), first, end, pointers, counts);
    std::vector<std::vector<ByteOffset>> hits;
    for (std::size_t k = 0; k < set.Size(); ++k) {
        EXPECT_EQ(counts[k], static_cast<std::int64_t>(sinks[k].offsets.size()));
        hits.push_back(std::move(sinks[k].offsets));
    }
    return hits;
}

// What the table scan finds for each key in [first, end).
std::vector<std::vector<ByteOffset>> OracleHits(const std::vector<CompiledKey>& keys, const Bytes& data,
                                                ByteOffset first, ByteOffset end)
{
    std::vector<std::vector<ByteOffset>> hits;
    for (const CompiledKey& key : keys) {
        std::vector<ByteOffset> all = test::OracleHits(data.data(), static_cast<ByteCount>(data.size()), key, first);
        all.erase(std::find_if(all.begin(), all.end(), [&](ByteOffset hit) { return hit >= end; }), all.end());
        hits.push_back(std::move(all));
    }
    return hits;
}

// A key text of `positions` pairs: exact bytes drawn from a small alphabet (so keys share grams and
// data holds them), with nibble wildcards and "??" at the given rates.
std::string RandomKey(std::mt19937& random, std::size_t positions, double halfRate, double anyRate)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::string text;
    for (std::size_t j = 0; j < positions; ++j) {
        const auto byte = static_cast<unsigned>(random() % 5 == 0 ? 0U : random() % 8 * 0x21);  // 00, 21, ... E7
        char high = kHex[byte >> 4];
        char low = kHex[byte & 15];
        const double roll = chance(random);
        if (roll < anyRate) {
            high = low = '?';
        } else if (roll < anyRate + halfRate) {
            (random() % 2 == 0 ? high : low) = '?';
        }
        text += high;
        text += low;
    }
    return text;
}

// Data from the same alphabet with copies of some keys planted (wildcards filled at random), so that
// most keys match somewhere, several overlapping.
Bytes DataFor(const std::vector<CompiledKey>& keys, std::size_t size, std::mt19937& random)
{
    Bytes data(size);
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(random() % 5 == 0 ? 0U : random() % 8 * 0x21);
    }
    for (std::size_t i = 0; i < keys.size() && i < size / 8; ++i) {
        const FastKey key(keys[random() % keys.size()]);
        if (key.Positions() > size) {
            continue;
        }
        const std::size_t at = random() % (size - key.Positions() + 1);
        for (std::size_t j = 0; j < key.Positions(); ++j) {
            const auto noise = static_cast<std::uint8_t>(random());
            data[at + j] = static_cast<std::uint8_t>((noise & ~key.Mask(j)) | key.Value(j));
        }
    }
    return data;
}

struct SetCase {
    std::size_t keys;
    std::size_t dataBytes;
    double halfRate;
    double anyRate;
    unsigned seed;
};

class KeySetRandom : public testing::TestWithParam<SetCase> {};

// Random sets from 1 to 5,000 keys: lengths 1 to 12 with a few of 300, duplicates, prefixes of
// other keys, nibbles and "??". Every way of filtering finds what each key's table scan finds.
TEST_P(KeySetRandom, FindsWhatEachKeyFindsAlone)
{
    const SetCase c = GetParam();
    std::mt19937 random(c.seed);
    std::vector<CompiledKey> keys;
    for (std::size_t i = 0; i < c.keys; ++i) {
        std::string text;
        const auto shape = random() % 10;
        if (shape == 0 && i > 0) {
            text = keys[random() % i].accepted;  // a duplicate
        } else if (shape == 1 && i > 0) {
            const std::string& other = keys[random() % i].accepted;
            text = other.substr(0, std::max<std::size_t>(2, other.size() / 4 * 2));  // a prefix
        } else {
            const std::size_t positions = random() % 97 == 0 ? 300 : 1 + random() % 12;
            text = RandomKey(random, positions, c.halfRate, c.anyRate);
        }
        keys.push_back(CompileSearchKey(text));
        ASSERT_EQ(keys.back().status, KeyStatus::Compiled) << text;
    }
    const Bytes data = DataFor(keys, c.dataBytes, random);
    const auto end = static_cast<ByteOffset>(data.size());
    // The table scan for small sets; for large ones each key's own vector scan, itself tested
    // against the table scan.
    const std::vector<std::vector<ByteOffset>> expected =
        c.keys <= 300 ? OracleHits(keys, data, 0, end) : SetHits(KeySetScanner(keys, Filter::Never), data, 0, end);
    std::size_t total = 0;
    for (const auto& hits : expected) {
        total += hits.size();
    }
    EXPECT_GT(total, 0U) << "the data should hold matches";
    // The filter looks at eight windows at once where the processor has AVX2, else at one at a time:
    // both ways, on any machine that has it (the plain loops' level looks at one at a time).
    for (const ScanLevel level : {ScanLevel::Best, ScanLevel::Portable}) {
        for (const Filter filter : {Filter::Always, Filter::Auto, Filter::Never}) {
            const KeySetScanner set(keys, filter, level);
            if (filter == Filter::Always && c.keys > 1) {
                EXPECT_GT(set.Filtered(), 0U);
            }
            EXPECT_EQ(SetHits(set, data, 0, end), expected)
                << "filter " << static_cast<int>(filter) << " at " << ScanLevelName(level);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, KeySetRandom,
                         testing::Values(SetCase{1, 4000, 0.1, 0.1, 1}, SetCase{3, 4000, 0.1, 0.05, 2},
                                         SetCase{17, 20000, 0.0, 0.0, 3}, SetCase{17, 20000, 0.15, 0.1, 4},
                                         SetCase{200, 50000, 0.05, 0.05, 5}, SetCase{300, 30000, 0.3, 0.2, 6},
                                         SetCase{5000, 30000, 0.05, 0.05, 7}));

// Each stride the filter can choose, forced by the length of the keys' fixed runs, over ranges that
// start and end anywhere: the hits are exactly those of the range, as a chunked search needs.
TEST(KeySetScanner, EachStrideFindsEveryStartOfARange)
{
    std::mt19937 random(11);
    // Runs of 3 to 7 fixed bytes: 1 to 5 windows of three bytes in a row, so strides 1 to 4 with
    // grams of three bytes, and at 7, where four-byte grams allow the same stride 4, those.
    // No zero bytes in the keys: grams of the commonest byte would find so many candidates that
    // four-byte grams at a shorter stride cost less, and each stride would not be tried.
    const auto rareKey = [&](std::size_t positions) {
        std::string text = RandomKey(random, positions, 0, 0);
        for (std::size_t j = 0; j < text.size(); j += 2) {
            if (text.compare(j, 2, "00") == 0) {
                text.replace(j, 2, "C6");
            }
        }
        return text;
    };
    for (std::size_t run = 3; run <= 7; ++run) {
        std::vector<CompiledKey> keys;
        for (std::size_t i = 0; i < 120; ++i) {
            std::string text = rareKey(run);
            if (i % 3 == 0) {
                text += "??" + RandomKey(random, 2, 0, 0);  // a gap after the run, for the tail checks
            }
            keys.push_back(CompileSearchKey(text));
        }
        const Bytes data = DataFor(keys, 3000, random);
        for (const ScanLevel level : {ScanLevel::Best, ScanLevel::Portable}) {
            const KeySetScanner set(keys, Filter::Always, level);
            EXPECT_EQ(set.Stride(), std::min<std::size_t>(run - 2, 4));
            EXPECT_EQ(set.GramBytes(), run == 7 ? 4U : 3U);
            EXPECT_EQ(set.Filtered(), keys.size());
            for (const ByteOffset first : {0, 1, 2, 3, 5, 1499}) {
                for (const ByteOffset end : {first + 1, first + 7, 1500, 2999, 3000}) {
                    if (end > first) {
                        EXPECT_EQ(SetHits(set, data, first, end), OracleHits(keys, data, first, end))
                            << "run " << run << " [" << first << ", " << end << ") at " << ScanLevelName(level);
                    }
                }
            }
        }
    }
}

// Keys with only a pair of positions the filter can take: two fixed bytes, a byte and a half, two
// halves, a byte beside "??"; keys it cannot take at all ("??", one position, "?0??") go alone.
TEST(KeySetScanner, PairsAndKeysTheFilterCannotTake)
{
    std::vector<CompiledKey> keys;
    for (const char* text : {"4221", "42?1", "4?2?", "42??", "??21", "??", "42", "?0??", "2142??63", "E7"}) {
        keys.push_back(CompileSearchKey(text));
    }
    std::mt19937 random(12);
    const Bytes data = DataFor(keys, 5000, random);
    const KeySetScanner set(keys, Filter::Always);
    EXPECT_EQ(set.Stride(), 1U);
    EXPECT_EQ(set.Filtered(), 6U);  // the five pairs and 2142??63; "??", "42", "?0??", "E7" alone
    const auto end = static_cast<ByteOffset>(data.size());
    EXPECT_EQ(SetHits(set, data, 0, end), OracleHits(keys, data, 0, end));
    EXPECT_EQ(SetHits(set, data, 3, 17), OracleHits(keys, data, 3, 17));
}

// Data where every start of several keys matches: the hits gathered across strides come out in
// rising order per key, whatever the batches, and a key longer than the data finds nothing.
TEST(KeySetScanner, DenseHitsStayInOrder)
{
    const Bytes data(20000, 0x00);
    std::vector<CompiledKey> keys;
    for (const char* text : {"00000000000000", "0000000000000000", "000000000000??00", "00000000000000000000000000",
                             "0000000000000042", "0000000000000000"}) {
        keys.push_back(CompileSearchKey(text));
    }
    keys.push_back(CompileSearchKey(std::string(2 * 20001, '0')));
    for (const Filter filter : {Filter::Always, Filter::Auto}) {
        const KeySetScanner set(keys, filter);
        EXPECT_EQ(SetHits(set, data, 0, 20000), OracleHits(keys, data, 0, 20000));
        EXPECT_EQ(SetHits(set, data, 4095, 9000), OracleHits(keys, data, 4095, 9000));
    }
}

// The sets the command line builds: small ones scan key by key, large ones filter.
TEST(KeySetScanner, AutoFiltersOnlyWhereItPays)
{
    std::mt19937 random(13);
    std::vector<CompiledKey> few;
    std::vector<CompiledKey> many;
    for (std::size_t i = 0; i < 200; ++i) {
        CompiledKey key = CompileSearchKey(RandomKey(random, 8, 0, 0));
        if (i < 3) {
            few.push_back(key);
        }
        many.push_back(std::move(key));
    }
    EXPECT_EQ(KeySetScanner(few).Filtered(), 0U);
    EXPECT_EQ(KeySetScanner(many).Filtered(), many.size());
    EXPECT_EQ(KeySetScanner(many).Stride(), 4U);
    EXPECT_EQ(KeySetScanner(many, Filter::Never).Filtered(), 0U);
}

}  // namespace
}  // namespace hexpeek
