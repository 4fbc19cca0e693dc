// Tests of the fast scan against the table scan: crafted placements, small alphabets, random keys, edges.
#include "fastscanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "scanoracle.h"
#include "searchkey.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::AvailableLevels;
using test::FastHits;
using test::LevelName;
using test::OracleHits;

CompiledKey Compile(const std::string& text)
{
    CompiledKey key = CompileSearchKey(text);
    EXPECT_EQ(key.status, KeyStatus::Compiled) << text;
    return key;
}

// Bytes that match `key` at every position: wildcard halves filled from `random`.
Bytes MatchingBytes(const FastKey& key, std::mt19937& random)
{
    Bytes bytes(key.Positions());
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        const auto noise = static_cast<std::uint8_t>(random());
        bytes[j] = static_cast<std::uint8_t>((noise & ~key.Mask(j)) | key.Value(j));
    }
    return bytes;
}

// Keys of every mask kind and of lengths that straddle the 8-byte check words.
const std::vector<std::string> kCraftedKeys = {
    "4D5A9000",
    "4D5A??00",
    "E8??????",
    "FF15",
    "00112233445566778899AABBCCDDEEFF",
    "0?1?2?3?",
    "?A??",
    "00",
    "4?",
    "?0",
    "??4D",
    "4D??",
    "??????9E",
    "9E????????????9E",
    "01020304050607",
    "0102030405060708",
    "010203040506070809",
    "0?0102??0304?5060708090A0B0C0D0E0F1011",
    "FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??FF??",
    "4D5A9000030000000400000?FFFF0000B800000000000000400000000000000000000000000000",
};

// Data of `size` bytes from `background` inside padding at both ends that holds matches of the key,
// so a scan that reads or reports a start outside the data shows it as a wrong hit.
struct PaddedData {
    static constexpr std::size_t kPadding = 96;
    Bytes bytes;
    std::uint8_t* Data() { return bytes.data() + kPadding; }
};

PaddedData Padded(const Bytes& background, const FastKey& key, std::mt19937& random)
{
    PaddedData padded;
    padded.bytes.reserve(background.size() + 2 * PaddedData::kPadding);
    while (padded.bytes.size() < PaddedData::kPadding) {
        const Bytes match = MatchingBytes(key, random);
        padded.bytes.insert(padded.bytes.end(), match.begin(), match.end());
    }
    padded.bytes.resize(PaddedData::kPadding);
    padded.bytes.insert(padded.bytes.end(), background.begin(), background.end());
    const std::size_t end = padded.bytes.size() + PaddedData::kPadding;
    while (padded.bytes.size() < end) {
        const Bytes match = MatchingBytes(key, random);
        padded.bytes.insert(padded.bytes.end(), match.begin(), match.end());
    }
    padded.bytes.resize(end);
    return padded;
}

// Each scan test runs once per level this processor has (and the AVX-512 loop's stand-in), so a
// failure names the level it failed at.
class FastScannerAtLevel : public ::testing::TestWithParam<ScanLevel> {};

}  // namespace

// How GoogleTest shows a level in its messages.
void PrintTo(ScanLevel level, std::ostream* out) { *out << ScanLevelName(level); }

namespace {

// A background of bytes from {00, 01, 4D, FF} with one match of each key written at each start in
// turn: the key at every alignment to the blocks and the four-block steps, across every vector
// boundary, ending on the last byte, with matches just outside the data at both ends.
TEST_P(FastScannerAtLevel, MatchPlacedAtEveryStartAgreesWithTheTableScan)
{
    std::mt19937 random(7);
    const Bytes alphabet = {0x00, 0x01, 0x4D, 0xFF};
    constexpr std::size_t kSize = 600;  // past two steps of 256 starts, so the step loop runs
    Bytes background(kSize);
    for (std::uint8_t& byte : background) {
        byte = alphabet[random() % alphabet.size()];
    }
    for (const std::string& text : kCraftedKeys) {
        const CompiledKey key = Compile(text);
        {
            const ScanLevel level = GetParam();
            const FastScanner scanner(key, level);
            const std::size_t n = scanner.Key().Positions();
            PaddedData padded = Padded(background, scanner.Key(), random);
            std::uint8_t* data = padded.Data();
            const auto size = static_cast<ByteCount>(kSize);
            for (std::size_t at = 0; at + n <= kSize; ++at) {
                std::copy(background.begin(), background.end(), data);
                const Bytes match = MatchingBytes(scanner.Key(), random);
                std::copy(match.begin(), match.end(), data + at);
                for (const ByteOffset first : {0, 1, 15, 16, 31, 33, 63, 256}) {
                    const std::vector<ByteOffset> expected = OracleHits(data, size, key, first);
                    ASSERT_EQ(FastHits(scanner, data, size, first), expected)
                        << text << " " << LevelName(level) << " at " << at << " first " << first;
                }
            }
        }
    }
}

// Each position of a key's check: a window that matches is found, and one with any single checked
// bit flipped is not, through the scan loop's own check of candidates (data long enough for blocks).
TEST_P(FastScannerAtLevel, TheCandidateCheckLooksAtEveryBitOfTheKey)
{
    std::mt19937 random(3);
    for (const std::string text : {"4D", "4D5A9000", "4D5A900003", "00112233445566778899AABBCCDDEE",
                                   "0?1?2?3?4?5?6?7?8?9?A?B?C?D?E?F??0?1?2?3"}) {
        const CompiledKey key = Compile(text);
        {
            const ScanLevel level = GetParam();
            const FastScanner scanner(key, level);
            const FastKey& fast = scanner.Key();
            const Bytes match = MatchingBytes(fast, random);
            constexpr std::size_t kAt = 70;
            Bytes data(kAt + match.size() + 300, 0x00);
            std::copy(match.begin(), match.end(), data.begin() + kAt);
            const auto size = static_cast<ByteCount>(data.size());
            const std::vector<ByteOffset> expected = OracleHits(data.data(), size, key);
            ASSERT_EQ(FastHits(scanner, data.data(), size), expected) << text << " " << LevelName(level);
            for (std::size_t j = 0; j < fast.Positions(); ++j) {
                for (unsigned bit = 0; bit < 8; ++bit) {
                    if (((fast.Mask(j) >> bit) & 1U) == 0) {
                        continue;
                    }
                    Bytes changed = data;
                    changed[kAt + j] = static_cast<std::uint8_t>(changed[kAt + j] ^ (1U << bit));
                    ASSERT_EQ(FastHits(scanner, changed.data(), size), OracleHits(changed.data(), size, key))
                        << text << " " << LevelName(level) << " position " << j << " bit " << bit;
                }
            }
        }
    }
}

// A match ending on the last byte of data of every size from n up, so the last start falls in
// every place of a block and of the one-by-one tail.
TEST_P(FastScannerAtLevel, MatchEndingOnTheLastByteOfEverySize)
{
    std::mt19937 random(11);
    for (const std::string& text : kCraftedKeys) {
        const CompiledKey key = Compile(text);
        {
            const ScanLevel level = GetParam();
            const FastScanner scanner(key, level);
            const std::size_t n = scanner.Key().Positions();
            for (std::size_t size = n; size < n + 140; ++size) {
                Bytes data(size, 0x01);
                const Bytes match = MatchingBytes(scanner.Key(), random);
                std::copy(match.begin(), match.end(), data.end() - static_cast<std::ptrdiff_t>(n));
                const auto count = static_cast<ByteCount>(size);
                const std::vector<ByteOffset> hits = FastHits(scanner, data.data(), count);
                ASSERT_FALSE(hits.empty()) << text << " " << LevelName(level) << " size " << size;
                EXPECT_EQ(hits.back(), static_cast<ByteOffset>(size - n));
                ASSERT_EQ(hits, OracleHits(data.data(), count, key)) << text << " " << LevelName(level);
            }
        }
    }
}

// A random key of 1 to 40 positions whose bytes and halves come from `alphabet`, with every mask kind.
std::string RandomKey(const Bytes& alphabet, std::mt19937& random)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    const std::size_t positions = 1 + random() % 40;
    std::string text;
    for (std::size_t p = 0; p < positions; ++p) {
        const std::uint8_t byte = alphabet[random() % alphabet.size()];
        const char high = kDigits[byte >> 4];
        const char low = kDigits[byte & 0xF];
        switch (random() % 6) {
        case 0:
            text += "?";
            text += low;
            break;
        case 1:
            text += high;
            text += "?";
            break;
        case 2:
            text += "??";
            break;
        default:
            text += high;
            text += low;
            break;
        }
    }
    return text;
}

// Small alphabets make anchors match almost everywhere, so most candidates fail the full check;
// the data sits between paddings of the same bytes, so any read past an end could make a false hit.
TEST_P(FastScannerAtLevel, AgreesWithTheTableScanOnSmallAlphabets)
{
    constexpr std::size_t kPadding = 80;
    std::mt19937 random(20240612);
    const std::vector<Bytes> alphabets = {{0x00, 0x01, 0x4D}, {0x00}, {0x4D, 0x5A}, {0x0A, 0x1A, 0xA0}};
    for (int seed = 0; seed < 1500; ++seed) {
        const Bytes& alphabet = alphabets[random() % alphabets.size()];
        const std::string text = RandomKey(alphabet, random);
        const CompiledKey key = Compile(text);
        const std::size_t size = random() % 400;
        Bytes buffer(kPadding + size + kPadding);
        for (std::uint8_t& byte : buffer) {
            byte = alphabet[random() % alphabet.size()];
        }
        const std::uint8_t* data = buffer.data() + kPadding;
        const auto count = static_cast<ByteCount>(size);
        const auto first = static_cast<ByteOffset>(random() % 70);
        const std::vector<ByteOffset> expected = OracleHits(data, count, key, first);
        {
            const ScanLevel level = GetParam();
            const FastScanner scanner(key, level);
            ASSERT_EQ(FastHits(scanner, data, count, first, FastScanner::kMinimumRoom + random() % 3), expected)
                << "seed " << seed << " key " << text << " " << LevelName(level) << " size " << size << " first "
                << first;
        }
    }
}

TEST_P(FastScannerAtLevel, AgreesWithTheTableScanOnRandomBytes)
{
    std::mt19937 random(99);
    Bytes alphabet(256);
    for (std::size_t v = 0; v < alphabet.size(); ++v) {
        alphabet[v] = static_cast<std::uint8_t>(v);
    }
    Bytes data(1 << 16);
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    const auto size = static_cast<ByteCount>(data.size());
    std::vector<std::string> keys = {"?A??", "0?", "??0?", "E8", "4?5?", "?0?0?0"};
    for (int i = 0; i < 60; ++i) {
        keys.push_back(RandomKey(alphabet, random).substr(0, 2 + 2 * (random() % 3)));
    }
    for (const std::string& text : keys) {
        const CompiledKey key = Compile(text);
        const std::vector<ByteOffset> expected = OracleHits(data.data(), size, key);
        {
            const ScanLevel level = GetParam();
            EXPECT_EQ(FastHits(FastScanner(key, level), data.data(), size), expected)
                << text << " " << LevelName(level);
        }
    }
}

// Stretches of data thick with hits between stretches with none, longer than the loop's runs of
// blocks, so that it changes how it writes hits several times; and rooms just under, at and over a
// few blocks' worth of hits, so that calls end at every point of a run.
TEST_P(FastScannerAtLevel, AgreesWithTheTableScanWhereHitsComeAndGo)
{
    std::mt19937 random(2026);
    Bytes data(1 << 18);
    for (std::size_t at = 0; at < data.size(); ++at) {
        const bool thick = (at / 20000) % 2 == 0;
        data[at] = thick ? static_cast<std::uint8_t>(0xE0 + random() % 16) : static_cast<std::uint8_t>(random() % 0x80);
    }
    const auto size = static_cast<ByteCount>(data.size());
    for (const char* text : {"E?", "E8", "?A", "E?E?", "E8??????", "E?4?"}) {
        const CompiledKey key = Compile(text);
        const std::vector<ByteOffset> expected = OracleHits(data.data(), size, key);
        {
            const ScanLevel level = GetParam();
            for (const std::size_t room : {std::size_t{64}, std::size_t{255}, std::size_t{256}, std::size_t{257},
                                           std::size_t{1000}, std::size_t{4096}}) {
                EXPECT_EQ(FastHits(FastScanner(key, level), data.data(), size, 0, room), expected)
                    << text << " " << LevelName(level) << " room " << room;
            }
        }
    }
}

TEST_P(FastScannerAtLevel, EdgesOfTheDataAndTheKey)
{
    struct EdgeCase {
        const char* name;
        Bytes data;
        std::string key;
        std::vector<ByteOffset> hits;
    };
    const std::vector<EdgeCase> cases = {
        {"no data", {}, "4D", {}},
        {"no data, all-wildcard key", {}, "??", {}},
        {"key longer than the data", {0x4D, 0x5A}, "4D5A00", {}},
        {"all-wildcard key longer than the data", {0x4D, 0x5A}, "??????", {}},
        {"key as long as the data", {0x4D, 0x5A}, "4D5A", {0}},
        {"all-wildcard key matches every start", {1, 2, 3, 4, 5}, "????", {0, 1, 2, 3}},
        {"single wildcard over each byte", {1, 2, 3}, "??", {0, 1, 2}},
        {"overlapping matches", Bytes(5, 0xAA), "AAAA", {0, 1, 2, 3}},
        {"odd key: its last byte has a high half of 0", {0x4D, 0x5A, 0x00, 0x4D, 0x5A, 0x1F}, "4d5a?", {0}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CompiledKey key = Compile(c.key);
        const auto size = static_cast<ByteCount>(c.data.size());
        const std::uint8_t* data = c.data.empty() ? nullptr : c.data.data();
        ASSERT_EQ(OracleHits(data, size, key), c.hits);
        {
            const ScanLevel level = GetParam();
            EXPECT_EQ(FastHits(FastScanner(key, level), data, size), c.hits) << LevelName(level);
        }
    }
}

// An all-"??" key over a long span: every start is a hit, handed out a batch at a time.
TEST(FastScanner, AllWildcardKeyFillsBatchesInOrder)
{
    const Bytes data(1000, 0x00);
    const CompiledKey key = Compile("??????");
    std::vector<ByteOffset> expected;
    for (ByteOffset s = 0; s <= 997; ++s) {
        expected.push_back(s);
    }
    EXPECT_EQ(FastHits(FastScanner(key), data.data(), 1000, 0, 64), expected);
}

TEST(FastScanner, ScanRangeIsClampedAndResumable)
{
    const Bytes data(300, 0x4D);
    const CompiledKey key = Compile("4D4D");
    const FastScanner scanner(key);
    std::vector<ByteOffset> out(FastScanner::kMinimumRoom);
    EXPECT_EQ(scanner.StartsEnd(300), 299);
    EXPECT_EQ(scanner.StartsEnd(1), 0);
    EXPECT_EQ(scanner.StartsEnd(-5), 0);

    FastScanner::Batch batch = scanner.Scan(data.data(), 300, -10, std::numeric_limits<ByteOffset>::max(), out);
    EXPECT_EQ(batch.hits, 64U) << "a full room ends the batch";
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 63);
    EXPECT_EQ(batch.next, 64);

    batch = scanner.Scan(data.data(), 300, 290, 1000, out);
    EXPECT_EQ(batch.hits, 9U);
    EXPECT_EQ(batch.next, 299) << "finished: next is the clamped end";

    batch = scanner.Scan(data.data(), 300, 10, 12, out);
    EXPECT_EQ(batch.hits, 2U);
    EXPECT_EQ(batch.next, 12);

    batch = scanner.Scan(data.data(), 300, 400, 1000, out);
    EXPECT_EQ(batch.hits, 0U);
    EXPECT_EQ(batch.next, 400) << "a first past the end is kept";

    std::vector<ByteOffset> small(FastScanner::kMinimumRoom - 1);
    EXPECT_THROW((void)scanner.Scan(data.data(), 300, 0, 299, small), std::invalid_argument);
}

TEST(FastScanner, RefusesWhatItCannotScan)
{
    EXPECT_THROW(FastScanner(CompileSearchKey("")), std::invalid_argument);
    EXPECT_THROW(FastScanner(CompileSearchKey("4D 5A")), std::invalid_argument);
    CompiledKey handMade = CompileSearchKey("4D");
    handMade.table.Set(0, 0x4E);  // two values: no mask and value describe this row
    EXPECT_THROW(FastScanner{handMade}, std::invalid_argument);
    for (const ScanLevel level : kScanLevels) {
        if (!FastScanner::Available(level)) {
            EXPECT_THROW(FastScanner(CompileSearchKey("4D"), level), std::invalid_argument) << LevelName(level);
        }
    }
    EXPECT_NE(FastScanner(CompileSearchKey("4D")).Level(), ScanLevel::Best);
}

}  // namespace
}  // namespace hexpeek

namespace hexpeek {
namespace {

// Every loop the product has is run by the tests on this machine, on its own instructions or through
// the stand-in of the AVX-512 loop; a level neither can run fails here instead of going untested.
// The output says how each one ran, so a log shows what a machine covered.
TEST(ScanLevels, EveryLevelRunsOnThisMachine)
{
    const bool hardware512 = FastScanner::Available(ScanLevel::Avx512);
    for (const ScanLevel level : kScanLevels) {
        const char* how = nullptr;
        if (level == ScanLevel::Avx512Standin) {
            how = "plain C++ stand-ins of the AVX-512 instructions";
        } else if (FastScanner::Available(level)) {
            how = level == ScanLevel::Portable ? "plain C++" : "this processor's instructions";
        } else if (level == ScanLevel::Avx512) {
            how = "not on this processor (or capped by HEXPEEK_SCAN_MAX); its loop runs as avx512-standin";
        }
        std::printf("scan level %-15s %s\n", ScanLevelName(level), how != nullptr ? how : "CANNOT RUN");
        RecordProperty(ScanLevelName(level), how != nullptr ? how : "cannot run");
        EXPECT_NE(how, nullptr) << ScanLevelName(level) << " runs nowhere in these tests";
    }
    const FastScanner best(CompileSearchKey("4D"));
    std::printf("best level here: %s%s\n", ScanLevelName(best.Level()),
                hardware512 ? "" : " (the AVX-512 loop is tested through its stand-in)");
}

INSTANTIATE_TEST_SUITE_P(Levels, FastScannerAtLevel, ::testing::ValuesIn(AvailableLevels()),
                         [](const ::testing::TestParamInfo<ScanLevel>& level) {
                             // A test name takes letters, digits and "_" only: avx512-standin is avx512_standin.
                             std::string name = LevelName(level.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace hexpeek
