// Geometry of the log view: wrapping lines into rows, the scroll range and hit-testing.
#include "loglayout.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace hexpeek {

namespace {

// The largest value a Qt scroll bar holds.
constexpr VisualRow kMaxScrollUnits = static_cast<VisualRow>(std::numeric_limits<ScrollValue>::max());

}  // namespace

LogLayout::LogLayout(const LogStore& store) : store_(store), clearCount_(store.ClearCount()) {}

void LogLayout::SetColumns(Column columns)
{
    columns = std::max<Column>(columns, 1);
    if (columns == columns_) {
        return;
    }
    const Column old = columns_;
    columns_ = columns;
    if (longestLine_ <= old && longestLine_ <= columns) {
        return;  // Every line fitted before and still fits: one row each, nothing to redo.
    }
    // Lay out again the lines laid out so far, unless the store dropped them meanwhile: then Update()
    // starts over anyway.
    const LineIndex lines = clearCount_ == store_.ClearCount() ? lineCount_ : 0;
    wraps_.clear();
    lineCount_ = 0;
    longestLine_ = 0;
    LayOutNewLines(lines);
}

void LogLayout::SetVisibleRows(VisualRow rows) { visibleRows_ = std::max<VisualRow>(rows, 1); }

bool LogLayout::Update()
{
    bool changed = false;
    if (clearCount_ != store_.ClearCount()) {
        clearCount_ = store_.ClearCount();
        wraps_.clear();
        wraps_.shrink_to_fit();
        lineCount_ = 0;
        longestLine_ = 0;
        changed = true;
    }
    if (store_.LineCount() > lineCount_) {
        LayOutNewLines(store_.LineCount());
        changed = true;
    }
    return changed;
}

void LogLayout::LayOutNewLines(LineIndex upTo)
{
    VisualRow extra = ExtraRowsBefore(wraps_.size());
    Column longest = longestLine_;
    for (LineIndex i = lineCount_; i < upTo; ++i) {
        // A run of hit lines that all fit takes one row each: skipped whole, without making a line.
        if (const std::optional<LogStore::HitLines> hits = store_.HitLinesFrom(i)) {
            longest = std::max<Column>(longest, hits->longest);
            if (hits->longest <= columns_) {
                i = std::min(hits->end, upTo) - 1;
                continue;
            }
        }
        const std::string_view line = store_.Line(i);
        longest = std::max<Column>(longest, line.size());
        if (line.size() > columns_) [[unlikely]] {
            const VisualRow rows = CountRows(line);
            if (rows > 1) {
                extra += rows - 1;
                wraps_.push_back({i, extra});
            }
        }
    }
    longestLine_ = longest;
    lineCount_ = std::max(lineCount_, upTo);
}

VisualRow LogLayout::CountRows(std::string_view line) const
{
    VisualRow rows = 0;
    Column begin = 0;
    do {
        begin = RowEnd(line, begin, columns_);
        ++rows;
    } while (begin < line.size());
    return rows;
}

std::size_t LogLayout::FirstWrapFrom(LineIndex line) const
{
    const auto it = std::partition_point(wraps_.begin(), wraps_.end(), [line](const Wrap& w) { return w.line < line; });
    return static_cast<std::size_t>(it - wraps_.begin());
}

// --- scrolling ---

VisualRow LogLayout::MaxTopRow() const
{
    const VisualRow rows = RowCount();
    return rows > visibleRows_ ? rows - visibleRows_ : 0;
}

VisualRow LogLayout::RowsPerScrollUnit() const
{
    const VisualRow maxTop = MaxTopRow();
    return maxTop <= kMaxScrollUnits ? 1 : (maxTop + kMaxScrollUnits - 1) / kMaxScrollUnits;
}

ScrollValue LogLayout::ScrollMaximum() const
{
    const VisualRow unit = RowsPerScrollUnit();
    return static_cast<ScrollValue>((MaxTopRow() + unit - 1) / unit);
}

ScrollValue LogLayout::PageStep() const
{
    const VisualRow page = std::clamp<VisualRow>(visibleRows_ / RowsPerScrollUnit(), 1, kMaxScrollUnits);
    return static_cast<ScrollValue>(page);
}

VisualRow LogLayout::TopRowForScroll(ScrollValue value) const
{
    const ScrollValue clamped = std::clamp(value, 0, ScrollMaximum());
    return std::min(static_cast<VisualRow>(clamped) * RowsPerScrollUnit(), MaxTopRow());
}

ScrollValue LogLayout::ScrollForTopRow(VisualRow row) const
{
    if (row >= MaxTopRow()) {
        return ScrollMaximum();
    }
    return static_cast<ScrollValue>(row / RowsPerScrollUnit());
}

ScrollValue LogLayout::ScrollToShow(VisualRow row, VisualRow top) const
{
    if (row < top) {
        return ScrollForTopRow(row);
    }
    if (row >= top + visibleRows_) {
        return ScrollForTopRow(row - visibleRows_ + 1);
    }
    return ScrollForTopRow(top);
}

// --- rows and positions ---

RowPlace LogLayout::PlaceOfRow(VisualRow row) const
{
    // The first wrapping line whose last row is at or below `row`: every wrapping line before it lies
    // wholly above, so the lines in between each take one row.
    const auto it = std::partition_point(wraps_.begin(), wraps_.end(),
                                         [row](const Wrap& w) { return w.line + w.extraRowsThrough < row; });
    const auto k = static_cast<std::size_t>(it - wraps_.begin());
    const VisualRow before = ExtraRowsBefore(k);
    if (k < wraps_.size() && wraps_[k].line + before <= row) {
        return {wraps_[k].line, row - (wraps_[k].line + before)};
    }
    return {row - before, 0};
}

VisualRow LogLayout::FirstRowOfLine(LineIndex line) const { return line + ExtraRowsBefore(FirstWrapFrom(line)); }

VisualRow LogLayout::RowsOfLine(LineIndex line) const
{
    const std::size_t k = FirstWrapFrom(line);
    if (k < wraps_.size() && wraps_[k].line == line) {
        return wraps_[k].extraRowsThrough - ExtraRowsBefore(k) + 1;
    }
    return 1;
}

ByteSpan LogLayout::RowBytes(VisualRow row) const { return RowBytes(PlaceOfRow(row)); }

ByteSpan LogLayout::RowBytes(RowPlace place) const
{
    const std::string_view line = store_.Line(place.line);
    if (line.size() <= columns_) {
        return {0, line.size()};
    }
    Column begin = 0;
    for (VisualRow r = 0; r < place.row; ++r) {
        begin = RowEnd(line, begin, columns_);
    }
    return {begin, RowEnd(line, begin, columns_)};
}

VisualRow LogLayout::RowOfPosition(TextPosition position) const
{
    if (position.line >= lineCount_) {
        return RowCount();
    }
    const VisualRow first = FirstRowOfLine(position.line);
    const VisualRow rows = RowsOfLine(position.line);
    if (rows == 1) {
        return first;
    }
    const std::string_view line = store_.Line(position.line);
    Column begin = 0;
    for (VisualRow r = 0;; ++r) {
        begin = RowEnd(line, begin, columns_);
        if (position.column < begin || r + 1 == rows) {
            return first + r;
        }
    }
}

Column LogLayout::ColumnOfPosition(TextPosition position) const
{
    if (position.line >= lineCount_) {
        return 0;
    }
    // A column is a byte, so the distance from the row's first byte is the column.
    const ByteSpan span = RowBytes(RowOfPosition(position));
    return position.column - span.begin;
}

TextPosition LogLayout::PositionAt(VisualRow row, Column column) const
{
    if (row >= RowCount()) {
        return {lineCount_, 0};
    }
    const RowPlace place = PlaceOfRow(row);
    const std::string_view line = store_.Line(place.line);
    const ByteSpan span = RowBytes(place);
    Column at = span.begin;
    while (at < span.end) {
        const Column length = CharLength(line, at);
        if (at - span.begin + length > column) {
            break;
        }
        at += length;
    }
    return {place.line, at};
}

// --- characters of code page 932 ---

Column LogLayout::CharStart(std::string_view line, Column at)
{
    // Code page 932 cannot be read backwards (a trail byte can look like any ASCII byte), so walk from the start.
    Column start = 0;
    while (start < at) {
        const Column next = start + CharLength(line, start);
        if (next > at) {
            return start;
        }
        start = next;
    }
    return at;
}

Column LogLayout::PreviousCharStart(std::string_view line, Column at)
{
    Column previous = 0;
    for (Column start = 0; start < at; start += CharLength(line, start)) {
        previous = start;
    }
    return previous;
}

Column LogLayout::RowEnd(std::string_view line, Column begin, Column columns)
{
    Column at = begin;
    Column afterBlank = begin;  // just past the last blank the row took: where a word begins
    while (at < line.size() && at - begin < columns) {
        const Column length = CharLength(line, at);
        if (at - begin + length > columns && at > begin) {
            break;  // A double-byte character that would straddle the edge goes to the next row.
        }
        at += length;
        if (length == 1 && line[at - 1] == ' ') {
            afterBlank = at;
        }
    }
    // Word wrap: a row whose edge falls inside a word ends after the blank before that word, so that
    // a word (a byte's two digits) is never split across rows; a word longer than the row is cut at
    // the edge.
    if (at < line.size() && line[at] != ' ' && afterBlank > begin) {
        return afterBlank;
    }
    return at;
}

}  // namespace hexpeek
