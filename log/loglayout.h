// Geometry of the log view: wrapping lines into rows, the scroll range and hit-testing, without widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cp932.h"
#include "logstore.h"
#include "units.h"

namespace hexpeek {

/// A horizontal or vertical distance on screen, in device-independent pixels.
using Pixel = int;

/// A position inside one line, in bytes from its start; with the fixed-pitch font it is also the line's
/// column, a double-byte character taking two.
using Column = std::uint64_t;

/// A row on screen when the whole log is laid out, from 0 at the first row of line 0.
using VisualRow = std::uint64_t;

/// A value of the vertical scroll bar (Qt's scroll bars count in int).
using ScrollValue = int;

/// A place in the log's text: before byte `column` of line `line`. `column` lies in 0..length of the
/// line; the place after the last line break is {LineCount(), 0}, the end of the text.
struct TextPosition {
    LineIndex line = 0;
    Column column = 0;

    friend constexpr bool operator==(const TextPosition&, const TextPosition&) = default;
    friend constexpr auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

/// The row `row` (from 0) of the rows that line `line` wraps into.
struct RowPlace {
    LineIndex line = 0;
    VisualRow row = 0;

    friend constexpr bool operator==(const RowPlace&, const RowPlace&) = default;
};

/// Bytes [begin, end) of a line shown on one row.
struct ByteSpan {
    Column begin = 0;
    Column end = 0;

    friend constexpr bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

/// Lays the lines of a LogStore out in rows of a fixed number of columns, the way a multi-line edit box
/// with word wrap breaks long lines at its width: at blanks, so that no word is split.
///
/// Wrap rule: a row takes characters until the next one would pass the last column. When the edge
/// then falls inside a word (the characters on both sides of it are not blanks), the row ends just
/// after the last blank it took instead, and the word starts the next row; a row without a blank
/// before the word is cut at the edge. A double-byte character that would straddle the edge starts
/// the next row instead, leaving the row one column short.
/// A row always takes at least one character, so in a one-column layout a double-byte character
/// overhangs. A lead byte takes the byte after it as its trail whatever that byte is; a lead byte that
/// ends its line is a single-column character. An empty line is one empty row.
///
/// Cost: lines that fit in the width cost nothing; for each line that wraps the layout keeps one entry
/// (line index and the extra rows so far), so memory grows with wrapping lines only and every lookup is
/// a binary search over them. Update() lays out appended lines only; a change of the column count lays
/// everything out again, unless no line was and none is wider than the view.
///
/// Scrolling counts rows. When the log has more rows than a scroll bar can count (about 2^31), one
/// scroll step stands for several rows; the first and the last page are still reached exactly.
class LogLayout {
public:
    /// Lays out nothing yet: call Update(). The store must outlive the layout.
    explicit LogLayout(const LogStore& store);

    /// Sets the number of columns per row (0 is taken as 1) and lays the log out anew if that can change
    /// any line's rows.
    void SetColumns(Column columns);
    [[nodiscard]] Column Columns() const { return columns_; }

    /// Sets how many rows the view shows whole (0 is taken as 1): the page for scrolling.
    void SetVisibleRows(VisualRow rows);
    [[nodiscard]] VisualRow VisibleRows() const { return visibleRows_; }

    /// Catches up with the store: lays out the lines appended since the last call, or starts over when
    /// the store was cleared meanwhile. Returns true when anything changed.
    bool Update();

    /// Lines laid out (the store's count as of the last Update()).
    [[nodiscard]] LineIndex LineCount() const { return lineCount_; }

    /// Rows of all lines laid out; 0 for an empty log.
    [[nodiscard]] VisualRow RowCount() const { return lineCount_ + ExtraRowsBefore(wraps_.size()); }

    /// Number of laid-out lines that take more than one row.
    [[nodiscard]] std::size_t WrappingLineCount() const { return wraps_.size(); }

    /// Bytes held by the layout's index.
    [[nodiscard]] std::size_t MemoryUsage() const { return wraps_.capacity() * sizeof(Wrap); }

    // --- scrolling ---

    /// The top row when the last row is at the bottom of the page; 0 when everything fits.
    [[nodiscard]] VisualRow MaxTopRow() const;
    /// The vertical scroll bar's maximum (its minimum is 0).
    [[nodiscard]] ScrollValue ScrollMaximum() const;
    /// The scroll bar's page step: one page, in scroll units, at least 1.
    [[nodiscard]] ScrollValue PageStep() const;
    /// The row at the top of the view for scroll value `value` (clamped to the range).
    [[nodiscard]] VisualRow TopRowForScroll(ScrollValue value) const;
    /// The scroll value that puts `row` (clamped to the top rows possible) at the top of the view.
    [[nodiscard]] ScrollValue ScrollForTopRow(VisualRow row) const;
    /// The scroll value that brings `row` into the page shown from `top` while moving as little as possible.
    [[nodiscard]] ScrollValue ScrollToShow(VisualRow row, VisualRow top) const;

    // --- rows and positions ---

    /// The line and row within it shown at visual row `row` (< RowCount()).
    [[nodiscard]] RowPlace PlaceOfRow(VisualRow row) const;
    /// The visual row of line `line`'s first row; `line` == LineCount() gives RowCount().
    [[nodiscard]] VisualRow FirstRowOfLine(LineIndex line) const;
    /// How many rows line `line` (< LineCount()) takes, at least 1.
    [[nodiscard]] VisualRow RowsOfLine(LineIndex line) const;
    /// The bytes of the line shown at visual row `row` (< RowCount()).
    [[nodiscard]] ByteSpan RowBytes(VisualRow row) const;
    /// The bytes of row `place.row` of line `place.line`.
    [[nodiscard]] ByteSpan RowBytes(RowPlace place) const;

    /// The visual row that shows `position`: the last row of its line that starts at or before its column,
    /// so a place at a wrap point is at the start of the next row. The end of the text gives RowCount().
    [[nodiscard]] VisualRow RowOfPosition(TextPosition position) const;
    /// The column on its row (from 0 at the row's left edge) at which `position` is drawn.
    [[nodiscard]] Column ColumnOfPosition(TextPosition position) const;

    /// Hit-test: the character boundary on visual row `row` nearest to the left of column boundary
    /// `column` (0 at the row's left edge). The middle of a double-byte character gives its start;
    /// a column past the row's end gives the row's end; a row at or past RowCount() gives the end of text.
    [[nodiscard]] TextPosition PositionAt(VisualRow row, Column column) const;

    // --- characters of code page 932 ---

    /// True for a byte that opens a double-byte character (code page 932's own rule).
    [[nodiscard]] static constexpr bool IsLeadByte(char byte)
    {
        return cp932::IsLeadByte(static_cast<unsigned char>(byte));
    }
    /// Bytes (1 or 2) of the character that starts at byte `at` (< size) of `line`.
    [[nodiscard]] static Column CharLength(std::string_view line, Column at)
    {
        return IsLeadByte(line[at]) && at + 1 < line.size() ? 2 : 1;
    }
    /// The start of the character that holds byte `at` of `line` (`at` == size gives size).
    [[nodiscard]] static Column CharStart(std::string_view line, Column at);
    /// The start of the character before the one at `at` (`at` > 0, on a character start).
    [[nodiscard]] static Column PreviousCharStart(std::string_view line, Column at);
    /// Where the row that starts at byte `begin` of `line` ends under the wrap rule, at `columns` wide.
    [[nodiscard]] static Column RowEnd(std::string_view line, Column begin, Column columns);

private:
    /// A line that takes more than one row, and the extra rows of all wrapping lines up to it, itself included.
    struct Wrap {
        LineIndex line;
        VisualRow extraRowsThrough;
    };

    /// Extra rows of the first `wrapCount` wrapping lines.
    [[nodiscard]] VisualRow ExtraRowsBefore(std::size_t wrapCount) const
    {
        return wrapCount == 0 ? 0 : wraps_[wrapCount - 1].extraRowsThrough;
    }
    /// Index of the first wrapping line at or after `line`.
    [[nodiscard]] std::size_t FirstWrapFrom(LineIndex line) const;
    /// Rows that `line` takes at the current width, by walking its characters.
    [[nodiscard]] VisualRow CountRows(std::string_view line) const;
    /// Lays out lines [LineCount(), upTo) of the store.
    void LayOutNewLines(LineIndex upTo);
    /// Rows of the log per scroll unit: 1 unless the log has more rows than a scroll bar counts.
    [[nodiscard]] VisualRow RowsPerScrollUnit() const;

    const LogStore& store_;
    Column columns_ = 80;
    VisualRow visibleRows_ = 1;
    LineIndex lineCount_ = 0;
    std::uint64_t clearCount_ = 0;
    // The longest line laid out, in bytes: when it fits in the old width and the new one, a change of
    // width needs no new layout.
    Column longestLine_ = 0;
    std::vector<Wrap> wraps_;
};

}  // namespace hexpeek
