// Tests of the table scan: edge cases of the start range, and a comparison with a naive scan.
#include "findnexthit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "searchkey.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A key that fails to compile is recorded as a failure with its text, but EXPECT_EQ does not stop
// the test, so the caller still gets whatever table the key holds.
AcceptTable TableOf(const std::string& key)
{
    CompiledKey compiled = CompileSearchKey(key);
    EXPECT_EQ(compiled.status, KeyStatus::Compiled) << key;
    // The table is a member of a local, which a return does not move from by itself; without
    // std::move it would be copied.
    return std::move(compiled.table);
}

// Every match, found the way a search walks: each scan starts one past the previous match.
std::vector<ByteOffset> AllHits(const std::uint8_t* data, ByteCount size, const AcceptTable& table)
{
    std::vector<ByteOffset> hits;
    ByteOffset first = 0;
    // The condition tests whether the optional holds a value, not the offset itself, so a hit at
    // offset 0 keeps the loop going.
    while (const std::optional<ByteOffset> hit = FindNextHit(data, size, table, first)) {
        hits.push_back(*hit);
        // Stepping by one rather than by the key's length keeps overlapping matches: AAAA over AA
        // AA AA gives 0 and then 1, where a step of two would lose the second.
        first = *hit + 1;
    }
    return hits;
}

std::vector<ByteOffset> AllHits(const Bytes& data, const AcceptTable& table)
{
    return AllHits(data.data(), static_cast<ByteCount>(data.size()), table);
}

TEST(FindNextHit, FindsEveryMatchInOrder)
{
    struct ScanCase {
        const char* name;
        Bytes data;
        std::string key;
        std::vector<ByteOffset> hits;
    };
    // 4D 5A stands at 1, 5 and 9, followed by 90, 50 and 00. All three have a low half of 0, so
    // "4d5a?0" hits each; "4d5a?" reads its last digit as the low half of 0?, which only the 00
    // fits, leaving 9.
    const Bytes example = {0x00, 0x4D, 0x5A, 0x90, 0x00, 0x4D, 0x5A, 0x50, 0xFF, 0x4D, 0x5A, 0x00};
    const std::vector<ScanCase> cases = {
        {"low-half wildcard, last match ends on the last byte", example, "4d5a?0", {1, 5, 9}},
        {"odd key makes a high half of 0", example, "4d5a?", {9}},
        {"single byte", example, "00", {0, 4, 11}},
        {"match ending on the last byte", {0x00, 0x00, 0x4D, 0x5A}, "4D5A", {2}},
        {"key as long as the data", {0x4D, 0x5A}, "4D5A", {0}},
        {"key as long as the data, last byte differs", {0x4D, 0x5B}, "4D5A", {}},
        {"key longer than the data", {0x4D, 0x5A}, "4D5A00", {}},
        {"no data", {}, "4D", {}},
        {"?? matches every byte", {0x00, 0x7F, 0x80, 0xFF, 0x41}, "??", {0, 1, 2, 3, 4}},
        {"all-wildcard key over shorter span", {0x01, 0x02, 0x03}, "????", {0, 1}},
        {"overlapping matches", {0xAA, 0xAA, 0xAA}, "AAAA", {0, 1}},
        {"partial match then real match", {0x11, 0x11, 0x22, 0x33}, "1122", {1}},
        {"mismatch on the last position", {0x4D, 0x5A, 0x91, 0x4D, 0x5A, 0x90}, "4D5A90", {3}},
        {"low-half set", {0x00, 0x10, 0xF0, 0x01, 0x0F}, "?0", {0, 1, 2}},
        {"high-half set", {0x00, 0x0F, 0x10, 0xF0, 0xFF}, "0?", {0, 1}},
        {"no match", {0x01, 0x02, 0x03}, "04", {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ lets the remaining cases run after a mismatch, and the trace above names the
        // one that failed.
        EXPECT_EQ(AllHits(c.data, TableOf(c.key)), c.hits);
    }
}

TEST(FindNextHit, StartOffsetBoundsAreSafe)
{
    const Bytes data = {0x4D, 0x5A, 0x4D, 0x5A};
    const ByteCount size = static_cast<ByteCount>(data.size());
    // Two positions over four bytes make 4 - 2 = 2 the last start that fits; the expectations
    // below sit on both sides of it.
    const AcceptTable table = TableOf("4D5A");

    EXPECT_EQ(FindNextHit(data.data(), size, table, 2), 2) << "the last start is examined";
    EXPECT_EQ(FindNextHit(data.data(), size, table, 3), std::nullopt) << "a start with the key past the end";
    EXPECT_EQ(FindNextHit(data.data(), size, table, size), std::nullopt);
    // Adding the key's length to this start would overflow a signed offset, so the scan has to
    // turn it down without that sum.
    EXPECT_EQ(FindNextHit(data.data(), size, table, std::numeric_limits<ByteOffset>::max()), std::nullopt);
    EXPECT_EQ(FindNextHit(data.data(), size, table, -1), 0) << "a negative start reads nothing before the data";
    EXPECT_EQ(FindNextHit(data.data(), size, table, std::numeric_limits<ByteOffset>::min()), 0);
    EXPECT_EQ(FindNextHit(nullptr, 0, table, 0), std::nullopt) << "no data at all";
}

TEST(FindNextHit, KeyFarLongerThanTheDataExaminesNothing)
{
    // 6000 positions against 100 matching bytes: size - n is negative and must not wrap.
    const Bytes data(100, 0x41);
    // Two digits make one position, so 12000 give 6000. Being all wildcards they accept any byte,
    // so only the length check can turn a start down.
    EXPECT_EQ(FindNextHit(data.data(), static_cast<ByteCount>(data.size()), TableOf(std::string(12000, '?')), 0),
              std::nullopt);
}

// With zero positions the last start is size - 0, so start 3 of three bytes is a hit although no
// byte lies there, and 4 is the first start refused.
TEST(FindNextHit, TableWithoutPositionsMatchesAtEveryStartUpToTheSize)
{
    const Bytes data = {0x01, 0x02, 0x03};
    const AcceptTable empty;
    EXPECT_EQ(FindNextHit(data.data(), 3, empty, 0), 0);
    EXPECT_EQ(FindNextHit(data.data(), 3, empty, 3), 3);
    EXPECT_EQ(FindNextHit(data.data(), 3, empty, 4), std::nullopt);
}

// The reference the scan must agree with: every start, every position, no early exits.
std::optional<ByteOffset> NaiveFind(const std::uint8_t* data, std::size_t size, const AcceptTable& table,
                                    std::size_t first)
{
    const std::size_t n = table.Positions();
    // The bound is written as a sum because size - n would wrap in std::size_t when the table is
    // longer than the data. A first past the end skips the loop and gives nullopt.
    for (std::size_t s = first; s + n <= size; ++s) {
        bool all = true;
        for (std::size_t j = 0; j < n; ++j) {
            all = all && table.Accepts(j, data[s + j]);
        }
        if (all) {
            return static_cast<ByteOffset>(s);
        }
    }
    return std::nullopt;
}

TEST(FindNextHit, AgreesWithANaiveScanOnRandomData)
{
    // Wider than the longest table drawn below, 5 positions, so a window that overruns the data by
    // its whole length still reads inside the buffer.
    constexpr std::size_t kPadding = 16;
    std::mt19937 random(20240611);
    // The generator is seeded once, outside the loop, so the number in a failure message is a
    // round, not a seed: repeating round 812 means drawing all the rounds before it.
    for (int seed = 0; seed < 3000; ++seed) {
        // Small alphabets make matches, near misses and overlaps common.
        const std::size_t alphabetSize = 1 + random() % 3;
        Bytes alphabet;
        for (std::size_t i = 0; i < alphabetSize; ++i) {
            alphabet.push_back(static_cast<std::uint8_t>(random()));
        }
        const auto pick = [&] { return alphabet[random() % alphabet.size()]; };

        const std::size_t positions = 1 + random() % 5;
        AcceptTable table(positions);
        for (std::size_t p = 0; p < positions; ++p) {
            for (const std::uint8_t value : alphabet) {
                // Each value is accepted about two times in three. A position may end up accepting
                // nothing, and then neither scan can find a hit.
                if (random() % 3 != 0) {
                    table.Set(p, value);
                }
            }
        }

        // The data sits between paddings drawn from the same alphabet: a scan that reads past
        // either end would see bytes that can match and report hits the data does not hold.
        const std::size_t size = random() % 40;
        Bytes buffer(kPadding + size + kPadding);
        for (std::uint8_t& byte : buffer) {
            byte = pick();
        }
        const std::uint8_t* data = buffer.data() + kPadding;
        const auto byteCount = static_cast<ByteCount>(size);

        // Runs through size and size + 1, so starts at and past the end are compared too, even
        // when the data is empty.
        for (std::size_t first = 0; first <= size + 1; ++first) {
            ASSERT_EQ(FindNextHit(data, byteCount, table, static_cast<ByteOffset>(first)),
                      NaiveFind(data, size, table, first))
                << "seed " << seed << " size " << size << " positions " << positions << " first " << first;
        }
    }
}

}  // namespace
}  // namespace hexpeek
