// Tests of the log view's layout: wrapping, scrolling and the mapping between rows and text positions.
#include "loglayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hexpeek {
namespace {

// あ and 表 in code page 932; 表's trail byte is 0x5C, the byte of "\".
const std::string kA = "\x82\xa0";
const std::string kHyou = "\x95\x5c";

void AddAll(LogStore& store, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        store.Add(line);
    }
}

// Every place in the log where a caret can stand: each character start and each line's end, then the end of text.
std::vector<TextPosition> AllPositions(const LogStore& store)
{
    std::vector<TextPosition> positions;
    for (LineIndex i = 0; i < store.LineCount(); ++i) {
        const std::string_view line = store.Line(i);
        for (Column c = 0; c < line.size(); c += LogLayout::CharLength(line, c)) {
            positions.push_back({i, c});
        }
        positions.push_back({i, line.size()});
    }
    positions.push_back({store.LineCount(), 0});
    return positions;
}

TEST(LogLayoutTest, EmptyLogHasNoRowsAndOnlyTheEndOfText)
{
    const LogStore store;
    LogLayout layout(store);
    layout.SetVisibleRows(10);
    EXPECT_FALSE(layout.Update());
    EXPECT_EQ(layout.RowCount(), 0U);
    EXPECT_EQ(layout.ScrollMaximum(), 0);
    EXPECT_EQ(layout.TopRowForScroll(5), 0U);
    EXPECT_EQ(layout.PositionAt(0, 3), (TextPosition{0, 0}));
    EXPECT_EQ(layout.RowOfPosition({0, 0}), 0U);
}

struct WrapCase {
    const char* name;
    std::string line;
    Column columns;
    std::vector<ByteSpan> rows;
};

TEST(LogLayoutTest, LongLinesWrapAtBlanksOrTheEdgeAndDoubleByteCharactersNeverStraddleIt)
{
    const std::vector<WrapCase> cases = {
        {"fits exactly", "abcd", 4, {{0, 4}}},
        {"empty line is one row", "", 4, {{0, 0}}},
        {"ascii breaks every width", "abcdefghij", 4, {{0, 4}, {4, 8}, {8, 10}}},
        {"straddling character starts the next row", "ab" + kA + "cd", 3, {{0, 2}, {2, 5}, {5, 6}}},
        {"character ending on the edge stays", "a" + kA + "b", 3, {{0, 3}, {3, 4}}},
        {"trail byte 0x5C is no character of its own", kHyou + kHyou + "\\", 3, {{0, 2}, {2, 5}}},
        {"one column: a double-byte character overhangs", "a" + kA + "b", 1, {{0, 1}, {1, 3}, {3, 4}}},
        {"lead byte ending the line is one column", "ab\x82", 2, {{0, 2}, {2, 3}}},
        {"half-width katakana are one column each", "\xb1\xb2\xb3", 2, {{0, 2}, {2, 3}}},
        // Word wrap: a byte's two digits stay together on one row.
        {"an edge inside a byte pair breaks after the blank before it",
         "  0000001: 4D 5A 90 ",
         12,
         {{0, 11}, {11, 20}}},
        {"an edge just before a blank stays", "4D 5A 90 ", 5, {{0, 5}, {5, 9}}},
        {"an edge just after a blank stays", "4D 5A 90 ", 6, {{0, 6}, {6, 9}}},
        {"a word longer than the row is cut at the edge", "ab 0123456789", 5, {{0, 3}, {3, 8}, {8, 13}}},
        {"a blank that ends the row before a double-byte word", "a " + kA + kA, 3, {{0, 2}, {2, 4}, {4, 6}}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogStore store;
        AddAll(store, {"x", c.line, "y"});
        LogLayout layout(store);
        layout.SetColumns(c.columns);
        layout.Update();

        ASSERT_EQ(layout.RowsOfLine(1), c.rows.size());
        EXPECT_EQ(layout.RowCount(), c.rows.size() + 2);
        EXPECT_EQ(layout.FirstRowOfLine(1), 1U);
        EXPECT_EQ(layout.FirstRowOfLine(2), 1 + c.rows.size());
        for (VisualRow r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(layout.RowBytes(RowPlace{1, r}), c.rows[r]) << "row " << r;
            EXPECT_EQ(layout.RowBytes(1 + r), c.rows[r]) << "visual row " << 1 + r;
            EXPECT_EQ(layout.PlaceOfRow(1 + r), (RowPlace{1, r}));
        }
        EXPECT_EQ(layout.PlaceOfRow(1 + c.rows.size()), (RowPlace{2, 0}));
    }
}

// A log of short lines with some that wrap, including double-byte characters across the edges.
std::vector<std::string> MixedLines()
{
    return {
        "[SrchStrt]",
        "File:D:\\" + kHyou + "\\" + kA + kA + kA + "data\\sample-with-a-long-name.bin",
        "Key: 4d5a?0",
        "  0000001: 4D 5A 90 ",
        "",
        std::string(40, '-'),
        kA + kA + kA + kA + kA + kA + "\xb1\xb2" + kA,
        "[SrchEnd]",
    };
}

TEST(LogLayoutTest, RowsAndPositionsMapBackAndForthAtEveryWidth)
{
    LogStore store;
    AddAll(store, MixedLines());
    LogLayout layout(store);
    layout.Update();
    for (const Column columns : {Column{1}, Column{2}, Column{3}, Column{7}, Column{16}, Column{200}}) {
        SCOPED_TRACE("columns " + std::to_string(columns));
        layout.SetColumns(columns);

        // Each line's rows follow one another without a gap and cover the whole line.
        VisualRow row = 0;
        for (LineIndex i = 0; i < store.LineCount(); ++i) {
            ASSERT_EQ(layout.FirstRowOfLine(i), row);
            Column expectedBegin = 0;
            for (VisualRow r = 0; r < layout.RowsOfLine(i); ++r, ++row) {
                ASSERT_EQ(layout.PlaceOfRow(row), (RowPlace{i, r}));
                const ByteSpan span = layout.RowBytes(row);
                EXPECT_EQ(span.begin, expectedBegin);
                EXPECT_TRUE(span.end > span.begin || store.Line(i).empty());
                EXPECT_LE(span.end - span.begin, std::max<Column>(columns, 2));
                expectedBegin = span.end;
            }
            EXPECT_EQ(expectedBegin, store.Line(i).size());
        }
        EXPECT_EQ(layout.RowCount(), row);

        // Every caret place is found again by hit-testing where it is drawn.
        for (const TextPosition& p : AllPositions(store)) {
            const VisualRow r = layout.RowOfPosition(p);
            EXPECT_EQ(layout.PositionAt(r, layout.ColumnOfPosition(p)), p) << p.line << ":" << p.column;
        }
    }
}

TEST(LogLayoutTest, HitTestingSnapsToCharactersAndClampsToRowsAndText)
{
    LogStore store;
    AddAll(store, {"ab" + kA + "cd", "xyz"});
    LogLayout layout(store);
    layout.SetColumns(4);
    layout.Update();
    // Line 0 wraps into "ab" + あ | "cd".
    struct HitCase {
        VisualRow row;
        Column column;
        TextPosition expected;
    };
    const std::vector<HitCase> cases = {
        {0, 0, {0, 0}},    {0, 2, {0, 2}},  {0, 3, {0, 2}} /* middle of あ */,
        {0, 4, {0, 4}},    {0, 99, {0, 4}}, {1, 1, {0, 5}},
        {1, 99, {0, 6}},   {2, 2, {1, 2}},  {3, 0, {2, 0}} /* below the last row: the end of text */,
        {1000, 7, {2, 0}},
    };
    for (const HitCase& c : cases) {
        EXPECT_EQ(layout.PositionAt(c.row, c.column), c.expected) << "row " << c.row << " column " << c.column;
    }
    // A place at a wrap point belongs to the start of the next row; a line's end to its last row.
    EXPECT_EQ(layout.RowOfPosition({0, 4}), 1U);
    EXPECT_EQ(layout.ColumnOfPosition({0, 4}), 0U);
    EXPECT_EQ(layout.RowOfPosition({0, 6}), 1U);
    EXPECT_EQ(layout.ColumnOfPosition({0, 6}), 2U);
    EXPECT_EQ(layout.RowOfPosition({2, 0}), layout.RowCount());
}

TEST(LogLayoutTest, ChangingTheWidthLaysEverythingOutAgain)
{
    LogStore store;
    AddAll(store, {std::string(10, 'a'), "b", std::string(25, 'c'), ""});
    LogLayout layout(store);
    layout.Update();
    struct WidthCase {
        Column columns;
        VisualRow rows;
        std::size_t wrapping;
    };
    // Rows for 10 + 1 + 25 + 0 bytes: ceil(10/w) + 1 + ceil(25/w) + 1.
    const std::vector<WidthCase> cases = {{80, 4, 0}, {10, 6, 1}, {4, 12, 2}, {25, 4, 0},
                                          {9, 7, 2},  {0, 37, 2}, {80, 4, 0}};
    for (const WidthCase& c : cases) {
        layout.SetColumns(c.columns);
        EXPECT_EQ(layout.RowCount(), c.rows) << "columns " << c.columns;
        EXPECT_EQ(layout.WrappingLineCount(), c.wrapping) << "columns " << c.columns;
        EXPECT_EQ(layout.FirstRowOfLine(3), c.rows - 1) << "columns " << c.columns;
    }
}

TEST(LogLayoutTest, UpdateLaysOutAppendedLinesOnlyAndStartsOverAfterClear)
{
    LogStore store;
    AddAll(store, {std::string(9, 'a'), "b"});
    LogLayout layout(store);
    layout.SetColumns(4);
    EXPECT_TRUE(layout.Update());
    EXPECT_EQ(layout.RowCount(), 4U);
    EXPECT_FALSE(layout.Update());

    AddAll(store, {std::string(5, 'c'), "d"});
    EXPECT_EQ(layout.RowCount(), 4U);  // nothing before Update
    layout.SetColumns(3);              // a width change lays out only what was laid out before
    EXPECT_EQ(layout.LineCount(), 2U);
    EXPECT_EQ(layout.RowCount(), 4U);
    EXPECT_TRUE(layout.Update());
    EXPECT_EQ(layout.RowCount(), 3U + 1U + 2U + 1U);
    EXPECT_EQ(layout.PlaceOfRow(4), (RowPlace{2, 0}));

    // Cleared and refilled with more lines than before: the old layout must not survive.
    store.Clear();
    AddAll(store, {"x", "y", "z", std::string(7, 'w'), "v"});
    layout.SetColumns(2);  // before Update: must not read the lines that are gone
    EXPECT_TRUE(layout.Update());
    EXPECT_EQ(layout.LineCount(), 5U);
    EXPECT_EQ(layout.RowCount(), 3U + 4U + 1U);
    EXPECT_EQ(layout.WrappingLineCount(), 1U);
    EXPECT_EQ(layout.PlaceOfRow(7), (RowPlace{4, 0}));
}

TEST(LogLayoutTest, ScrollRangeShowsWholePagesAndScrollToShowMovesAsLittleAsPossible)
{
    LogStore store;
    for (int i = 0; i < 5; ++i) {
        store.Add("line");
    }
    LogLayout layout(store);
    layout.SetVisibleRows(10);
    layout.Update();
    EXPECT_EQ(layout.ScrollMaximum(), 0);  // everything fits
    EXPECT_EQ(layout.MaxTopRow(), 0U);

    for (int i = 0; i < 95; ++i) {
        store.Add("line");
    }
    layout.Update();
    EXPECT_EQ(layout.ScrollMaximum(), 90);
    EXPECT_EQ(layout.PageStep(), 10);
    EXPECT_EQ(layout.TopRowForScroll(90), 90U);
    EXPECT_EQ(layout.TopRowForScroll(1000), 90U);
    EXPECT_EQ(layout.TopRowForScroll(-3), 0U);
    EXPECT_EQ(layout.ScrollForTopRow(95), 90);

    struct ShowCase {
        VisualRow row;
        VisualRow top;
        ScrollValue expected;
    };
    const std::vector<ShowCase> cases = {
        {50, 50, 50}, {59, 50, 50}, {60, 50, 51}, {49, 50, 49}, {0, 50, 0}, {99, 0, 90}, {99, 90, 90},
    };
    for (const ShowCase& c : cases) {
        EXPECT_EQ(layout.ScrollToShow(c.row, c.top), c.expected) << "row " << c.row << " top " << c.top;
    }
}

TEST(LogLayoutTest, TenMillionLinesScrollToTheEndWithAnIndexOfOnlyTheWrappingLines)
{
    constexpr LineIndex kLines = 10'000'000;
    constexpr LineIndex kEvery = 1'000'000;  // one line in a million wraps into three rows
    LogStore store;
    const std::string wrapping(200, 'w');
    for (LineIndex i = 0; i < kLines; ++i) {
        store.Add(i % kEvery == kEvery / 2 ? std::string_view(wrapping) : std::string_view("x"));
    }
    LogLayout layout(store);
    layout.SetColumns(80);
    layout.SetVisibleRows(40);
    layout.Update();

    constexpr VisualRow kRows = kLines + 2 * (kLines / kEvery);
    EXPECT_EQ(layout.RowCount(), kRows);
    EXPECT_EQ(layout.WrappingLineCount(), kLines / kEvery);
    EXPECT_LE(layout.MemoryUsage(), 1024U);
    EXPECT_EQ(layout.ScrollMaximum(), static_cast<ScrollValue>(kRows - 40));
    EXPECT_EQ(layout.TopRowForScroll(layout.ScrollMaximum()), kRows - 40);
    EXPECT_EQ(layout.PlaceOfRow(kRows - 1), (RowPlace{kLines - 1, 0}));
    EXPECT_EQ(layout.PlaceOfRow(kRows - 40), (RowPlace{kLines - 40, 0}));

    // Around the last wrapping line (line 9,500,000, with 18 extra rows before it).
    constexpr LineIndex kLast = 9 * kEvery + kEvery / 2;
    EXPECT_EQ(layout.FirstRowOfLine(kLast), kLast + 18);
    EXPECT_EQ(layout.PlaceOfRow(kLast + 18 + 2), (RowPlace{kLast, 2}));
    EXPECT_EQ(layout.PlaceOfRow(kLast + 18 + 3), (RowPlace{kLast + 1, 0}));
    EXPECT_EQ(layout.PositionAt(kLast + 18 + 2, 79), (TextPosition{kLast, 200}));

    // Appending goes on from where the layout stopped.
    store.Add(wrapping);
    layout.Update();
    EXPECT_EQ(layout.RowCount(), kRows + 3);
    EXPECT_EQ(layout.TopRowForScroll(layout.ScrollMaximum()), kRows + 3 - 40);
}

TEST(LogLayoutTest, CharacterStartsAreFoundFromTheLineStart)
{
    // 表 \ あ: the trail byte of 表 looks like "\" but belongs to 表.
    const std::string line = kHyou + "\\" + kA;
    struct CharCase {
        Column at;
        Column start;
    };
    for (const CharCase c : std::vector<CharCase>{{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 5}}) {
        EXPECT_EQ(LogLayout::CharStart(line, c.at), c.start) << "at " << c.at;
    }
    EXPECT_EQ(LogLayout::PreviousCharStart(line, 2), 0U);
    EXPECT_EQ(LogLayout::PreviousCharStart(line, 3), 2U);
    EXPECT_EQ(LogLayout::PreviousCharStart(line, 5), 3U);
}

}  // namespace
}  // namespace hexpeek
