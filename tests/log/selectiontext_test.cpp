// The text a copy hands out: cut at any columns, LF line ends, widened on several threads when large.
#include "selectiontext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cp932.h"
#include "hitrun.h"

namespace hexpeek {
namespace {

// What a copy of [begin, end) must give, from the whole text: CR LF made LF, cut at the two places.
std::string Expected(const LogStore& log, TextPosition begin, TextPosition end)
{
    if (begin >= end || begin.line >= log.LineCount()) {
        return {};
    }
    std::string text;
    std::vector<std::size_t> starts;
    for (LineIndex i = 0; i < log.LineCount(); ++i) {
        starts.push_back(text.size());
        text += std::string(log.Line(i)) + "\n";
    }
    starts.push_back(text.size());
    auto place = [&](TextPosition p) {
        if (p.line >= log.LineCount()) {
            return text.size();
        }
        const std::size_t length = log.LineLength(p.line);
        return starts[p.line] + static_cast<std::size_t>(std::min<Column>(p.column, length));
    };
    const std::size_t from = place(begin);
    const std::size_t to = place(end);
    return to > from ? text.substr(from, to - from) : std::string();
}

std::u16string Widened(const std::string& bytes) { return std::u16string(bytes.begin(), bytes.end()); }

HitRun SomeHits(ByteOffset first, std::size_t hits, std::uint32_t seed)
{
    std::mt19937 random(seed);
    HitRun run(4);
    run.Reserve(hits);
    for (std::size_t i = 0; i < hits; ++i) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(random()), 0x5A, static_cast<std::uint8_t>(random()),
                                       0};
        run.AppendReserved(first + static_cast<ByteOffset>(i) * 5, bytes);
    }
    return run;
}

}  // namespace

TEST(SelectionText, CutAtAnyColumnsWithLfLineEnds)
{
    LogStore log;
    log.Add("[SrchStrt]");
    log.Add("File:a.bin");
    log.AppendRun(SomeHits(0x0FFFFFF0, 40, 1));  // across the 7-to-8-digit offsets
    log.Add("[SrchEnd]");
    const LineIndex lines = log.LineCount();
    struct Case {
        TextPosition begin;
        TextPosition end;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}},     {{0, 2}, {0, 5}},  {{0, 5}, {0, 2}},         {{0, 3}, {0, 99}},
        {{0, 0}, {1, 0}},     {{0, 10}, {1, 4}}, {{1, 4}, {30, 7}},        {{2, 0}, {lines - 1, 3}},
        {{0, 0}, {lines, 0}}, {{5, 99}, {6, 0}}, {{lines, 0}, {lines, 5}}, {{lines - 1, 9}, {lines + 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.begin.line) + ":" + std::to_string(c.begin.column) + " to " +
                     std::to_string(c.end.line) + ":" + std::to_string(c.end.column));
        const std::string expected = Expected(log, c.begin, c.end);
        EXPECT_EQ(SelectionBytes(log, c.begin, c.end), expected);
        ASSERT_EQ(SelectionLength(log, c.begin, c.end), expected.size());
        std::u16string widened(expected.size(), u'\0');
        EXPECT_TRUE(WidenSelectionAscii(log, c.begin, c.end, widened.data()));
        EXPECT_EQ(widened, Widened(expected));
    }
}

// A selection of more than kParallelSelectionFrom bytes is widened by several threads, each into its
// own place (ThreadSanitizer checks that they share nothing); a Japanese name anywhere in it is found.
TEST(SelectionText, ALargeSelectionWidenedOnSeveralThreadsIsTheSameText)
{
    LogStore log;
    for (int search = 0; search < 3; ++search) {
        log.Add("[SrchStrt]");
        log.AppendRun(SomeHits(search * 0x10000000LL, 300'000, static_cast<std::uint32_t>(search)));
        log.Add("[SrchEnd]");
    }
    const TextPosition begin{0, 4};
    const TextPosition end{log.LineCount() - 1, 3};
    const std::string expected = SelectionBytes(log, begin, end);
    ASSERT_GT(expected.size(), kParallelSelectionFrom + (TextLength{4} << 20));
    std::u16string widened(expected.size(), u'\0');
    ASSERT_TRUE(WidenSelectionAscii(log, begin, end, widened.data()));
    EXPECT_TRUE(widened == Widened(expected)) << "the widened text differs";

    // The same with a line beyond ASCII between the runs: no widening, the bytes go through the code page.
    LogStore named;
    named.Add("[SrchStrt]");
    named.AppendRun(SomeHits(0, 400'000, 7));
    named.Add(cp932::Text("File:データ.bin"));
    named.AppendRun(SomeHits(0, 400'000, 8));
    std::u16string out(SelectionLength(named, {0, 0}, {named.LineCount(), 0}), u'\0');
    EXPECT_FALSE(WidenSelectionAscii(named, {0, 0}, {named.LineCount(), 0}, out.data()));
}

}  // namespace hexpeek
