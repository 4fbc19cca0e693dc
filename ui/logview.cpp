// The read-only log box's view: paints only the visible rows of a LogStore, with selection and copy.
#include "logview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qttext.h"
#include "selectionmime.h"
#include "selectiontext.h"

namespace hexpeek {

namespace {

// Blank pixels left of the first column, as in an edit box.
constexpr Pixel kLeftMargin = 2;
// How often a drag past the top or bottom edge scrolls one more row, in milliseconds.
constexpr int kAutoScrollMs = 50;

/// The kind of character that a double-click selects a run of.
enum class CharKind {
    Blank,
    Word,
    Sign,
    Katakana,
    // Two-byte characters share one kind, so a double-click runs on through kanji and full-width
    // kana alike.
    DoubleByte,
    Invalid
};

// `at` must be below the line's size and at the start of a character: the second byte of a
// two-byte character can have an ASCII value and would be classed as a letter or sign.
CharKind KindOf(std::string_view line, Column at)
{
    const auto byte = static_cast<unsigned char>(line[at]);
    // The length is asked first because a lead byte looked at by itself would fall through to
    // Invalid.
    if (LogLayout::CharLength(line, at) == 2) {
        return CharKind::DoubleByte;
    }
    if (byte == ' ' || byte == '\t') {
        return CharKind::Blank;
    }
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_') {
        return CharKind::Word;
    }
    if (byte < 0x80) {
        return CharKind::Sign;
    }
    // 0xA1 to 0xDF are the single-byte half-width katakana of code page 932. What is left above
    // ASCII did not count as two bytes long, so it is no character by itself.
    return byte >= 0xA1 && byte <= 0xDF ? CharKind::Katakana : CharKind::Invalid;
}

}  // namespace

// Keeps a reference to `store`, which must outlive the view: the destructor still calls it.
// Starting `shownClears_` at the store's present count keeps the first Refresh from treating
// earlier clears as news.
LogView::LogView(const LogStore& store, QWidget* parent)
    : QAbstractScrollArea(parent), store_(store), layout_(store), shownClears_(store.ClearCount())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent fills exactly the damaged part itself, so Qt need not erase it first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setRange(0, 0);
    // Sets the column width and row height that the geometry code divides by, so it comes before
    // the first Refresh and before a change can be announced.
    UpdateMetrics();
    // A burst of changes costs one refresh: the first sets the flag and queues a call, the rest
    // find the flag set. The work runs later from the event loop, not inside the store's change,
    // and Qt drops the queued call if the view is destroyed first.
    store_.SetChangeListener([this] {
        if (!refreshQueued_) {
            refreshQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Reset before the refresh, so that a change announced during it queues
                    // another one.
                    refreshQueued_ = false;
                    Refresh();
                },
                Qt::QueuedConnection);
        }
    });
    Refresh();
}

// The listener captures `this`, so it must be gone before the view is; the store may live on and
// change again.
LogView::~LogView() { store_.SetChangeListener({}); }

// Paint and input can arrive between a clear and the queued Refresh, while the anchor, caret and
// layout still speak of removed lines. Handlers that read those call this first. Lines merely
// appended can wait for the queued call.
void LogView::RefreshIfCleared()
{
    if (store_.ClearCount() != shownClears_) {
        Refresh();
    }
}

void LogView::Refresh()
{
    store_.AcknowledgeChange();
    // The scroll range and rows read below come from the layout, so it has to catch up with the
    // store first.
    layout_.Update();
    if (store_.ClearCount() != shownClears_) {
        shownClears_ = store_.ClearCount();
        // Zero makes whatever was added since the clear count as appended. With 500 lines shown,
        // then a clear and 3 new lines before this runs, 3 > 500 would fail and the view would not
        // follow the end.
        shownLines_ = 0;
        anchor_ = caret_ = TextPosition{};
        goalColumn_ = 0;
        selecting_ = false;
        autoScrollTimer_.stop();
        verticalScrollBar()->setValue(0);
    }
    // Compared before `shownLines_` is overwritten on the next line.
    const bool appended = store_.LineCount() > shownLines_;
    shownLines_ = store_.LineCount();
    UpdateScrollBars();
    if (appended) {
        // The new range must be set by now, as a scroll bar cuts a value to its range. The view
        // goes to the end on new lines even if the user had scrolled up; the caret and selection
        // stay where they are.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    viewport()->update();
}

// --- geometry ---

void LogView::UpdateMetrics()
{
    const QFontMetricsF metrics(font());
    advance_ = metrics.horizontalAdvance(QLatin1Char('0'));
    // Written as a negated comparison so that NaN is caught as well as zero; the width is a
    // divisor in UpdateGeometry and PositionAtPoint.
    if (!(advance_ > 0.0)) {
        advance_ = 1.0;
    }
    ascent_ = metrics.ascent();
    // Rounded up to whole pixels, so a font height of 15.2 gives rows of 16 that do not overlap,
    // and at least 1 because it is a divisor too.
    rowHeight_ = std::max(1, static_cast<Pixel>(std::ceil(metrics.height())));
    rawFont_ = QRawFont::fromFont(font());
    UpdateGeometry();
}

void LogView::UpdateGeometry()
{
    // Keep the line at the top in place while the rows are laid out anew.
    const VisualRow oldTop = TopRow();
    // Remembered as a line and a row within it, because a new width renumbers the rows below each
    // line that wraps differently.
    const RowPlace topPlace = oldTop < layout_.RowCount() ? layout_.PlaceOfRow(oldTop) : RowPlace{};
    const qreal width = std::max<qreal>(0.0, viewport()->width() - kLeftMargin);
    // Truncated to whole columns: a viewport of 809 pixels less the margin of 2, at 8 pixels a
    // column, gives 100.875 and so 100.
    layout_.SetColumns(static_cast<Column>(width / advance_));
    layout_.SetVisibleRows(static_cast<VisualRow>(std::max(0, viewport()->height()) / rowHeight_));
    UpdateScrollBars();
    if (topPlace.line < layout_.LineCount()) {
        // A wider view may leave the line fewer rows. If row 2 was on top and the line now takes
        // two rows, the last one, row 1, is used.
        const VisualRow row = std::min(topPlace.row, layout_.RowsOfLine(topPlace.line) - 1);
        verticalScrollBar()->setValue(layout_.ScrollForTopRow(layout_.FirstRowOfLine(topPlace.line) + row));
    }
    viewport()->update();
}

void LogView::UpdateScrollBars()
{
    QScrollBar* const vertical = verticalScrollBar();
    // Lowering the maximum also pulls the present value down into the range, which moves the view.
    vertical->setRange(0, layout_.ScrollMaximum());
    vertical->setPageStep(layout_.PageStep());
    vertical->setSingleStep(1);
    // Lines always wrap, so there is never anything to scroll sideways.
    horizontalScrollBar()->setRange(0, 0);
}

// A scroll value is not used as a row number directly: the layout translates it here, and
// ScrollForTopRow translates back wherever a row is to be brought to the top.
VisualRow LogView::TopRow() const { return layout_.TopRowForScroll(verticalScrollBar()->value()); }

// The fractional advance is kept, so no error builds up along a row: at 7.2 pixels, column 100
// lies at 722, where an advance rounded to 7 would put it at 702.
qreal LogView::ColumnX(Column column) const { return kLeftMargin + static_cast<qreal>(column) * advance_; }

// Takes a row counted from the top of the viewport, not from the start of the log.
Pixel LogView::RowY(VisualRow rowOnScreen) const { return static_cast<Pixel>(rowOnScreen) * rowHeight_; }

TextPosition LogView::PositionAtPoint(QPointF point) const
{
    const auto top = static_cast<std::int64_t>(TopRow());
    // Floor, not truncation, and signed numbers: a drag to y = -1 must give row -1, one above the
    // top row, where truncation would give 0.
    const auto rowOnScreen = static_cast<std::int64_t>(std::floor(point.y() / rowHeight_));
    // At 8 pixels a column, x = 13 gives 11 / 8 = 1.375 and so column 1, while x = 15 gives 1.625
    // and so column 2.
    const std::int64_t row = std::max<std::int64_t>(0, top + rowOnScreen);
    // Round to the nearest boundary between columns, so a click on a character's right half lands after it.
    const qreal column = std::max<qreal>(0.0, std::round((point.x() - kLeftMargin) / advance_));
    return layout_.PositionAt(static_cast<VisualRow>(row), static_cast<Column>(column));
}

// --- painting ---

void LogView::paintEvent(QPaintEvent* event)
{
    // Must precede the reads of layout and selection below, since a repaint can overtake the
    // queued refresh.
    RefreshIfCleared();
    QPainter painter(viewport());
    const QRect damaged = event->rect();
    painter.fillRect(damaged, palette().color(QPalette::Base));

    // The caret may lie before the anchor after a backward selection, so the two are put in order
    // here.
    const TextPosition selBegin = std::min(anchor_, caret_);
    const TextPosition selEnd = std::max(anchor_, caret_);
    const VisualRow top = TopRow();
    const auto firstOnScreen = static_cast<VisualRow>(std::max(0, damaged.top()) / rowHeight_);
    // QRect's bottom is the last row of pixels inside it, so damage from y = 20 to 50 with rows of
    // 16 covers screen rows 1 to 3.
    const auto lastOnScreen = static_cast<VisualRow>(std::max(0, damaged.bottom()) / rowHeight_);
    for (VisualRow s = firstOnScreen; s <= lastOnScreen && top + s < layout_.RowCount(); ++s) {
        PaintRow(painter, top + s, RowY(s), selBegin, selEnd);
    }

    // Drawn after the rows, so that neither their text nor the highlight covers it. The caret's
    // row is compared with the top row before the subtraction, so no difference is formed for a
    // caret above the view.
    if (hasFocus()) {
        const VisualRow caretRow = layout_.RowOfPosition(caret_);
        if (caretRow >= top && caretRow - top <= lastOnScreen) {
            const qreal x = std::round(ColumnX(layout_.ColumnOfPosition(caret_)));
            const Pixel y = RowY(caretRow - top);
            painter.fillRect(QRectF(x, y, 1.0, rowHeight_), palette().color(QPalette::WindowText));
        }
    }
}

// Answers a half-open range of columns counted from the row's start, with equal ends when nothing
// is selected there. It cuts the selection to the row's bytes, a byte being a column. `row` must
// be below the row count.
std::pair<Column, Column> LogView::SelectedColumns(VisualRow row, TextPosition selBegin, TextPosition selEnd) const
{
    const RowPlace place = layout_.PlaceOfRow(row);
    const ByteSpan span = layout_.RowBytes(place);
    const TextPosition rowBegin{place.line, span.begin};
    const TextPosition rowEnd{place.line, span.end};
    Column selFrom = 0;
    Column selTo = 0;
    const TextPosition from = std::max(selBegin, rowBegin);
    const TextPosition to = std::min(selEnd, rowEnd);
    if (from < to) {
        selFrom = from.column - span.begin;
        selTo = to.column - span.begin;
    }
    // A selected line break shows as one more selected column after the line's last row.
    if (span.end == store_.Line(place.line).size() && selBegin <= rowEnd && selEnd > rowEnd) {
        // With no character of this row selected, the extra column starts at the row's end: for a
        // 50-byte last row and a selection of just its line break the answer is {50, 51}. With the
        // whole row selected it is {0, 51}.
        if (selTo == selFrom) {
            selFrom = selTo = span.end - span.begin;
        }
        ++selTo;
    }
    return {selFrom, selTo};
}

LogView::PlacedText LogView::PlaceCharacters(VisualRow row, Pixel y, Column selFrom, Column selTo) const
{
    // Every character at its column: the font's own advances may be fractional or rounded, and
    // hit-testing must agree with what is drawn.
    const RowPlace place = layout_.PlaceOfRow(row);
    const std::string_view line = store_.Line(place.line);
    const ByteSpan span = layout_.RowBytes(place);
    PlacedText placed;
    placed.text.reserve(static_cast<qsizetype>(span.end - span.begin));
    const qreal baseline = y + ascent_;
    // Appends to the three lists together, so that entry k of each describes the same character,
    // which DrawCharacters relies on. A skipped control character enters none of them.
    const auto place_char = [&](QChar c, Column column, bool inSelection) {
        if (c.unicode() >= 0x20) {  // control characters have no glyph; their column stays blank
            placed.text.append(c);
            placed.positions.append(QPointF(ColumnX(column), baseline));
            placed.selected.push_back(inSelection);
        }
    };
    for (Column at = span.begin; at < span.end;) {
        const Column length = LogLayout::CharLength(line, at);
        const Column column = at - span.begin;
        // Decided by the character's first column, so both halves of a two-byte character get one
        // colour.
        const bool inSelection = column >= selFrom && column < selTo;
        const auto first = static_cast<unsigned char>(line[at]);
        if (first < 0x80) {
            place_char(QChar(first), column, inSelection);
        } else {
            const QString decoded =
                ToQString(line.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length)));
            // A two-byte character takes two columns but usually decodes to one QChar, which goes
            // at the first; the loop then moves on by bytes, so the next character still lands on
            // its own column.
            for (qsizetype k = 0; k < decoded.size(); ++k) {
                place_char(decoded[k], column + static_cast<Column>(k), inSelection);
            }
        }
        at += length;
    }
    return placed;
}

void LogView::DrawCharacters(QPainter& painter, const PlacedText& placed) const
{
    const QColor normalColor = palette().color(QPalette::WindowText);
    const QColor selectedColor = palette().color(QPalette::HighlightedText);
    // The indexes are looked up by character position below, so the list is used only if it has
    // exactly one for each character.
    QList<quint32> glyphs = rawFont_.isValid() ? rawFont_.glyphIndexesForString(placed.text) : QList<quint32>();
    if (glyphs.size() != placed.text.size()) {
        glyphs.fill(0, placed.text.size());  // no usable raw font: every character takes the slow path below
    }
    // One pass for each colour, because a glyph run is drawn with a single pen.
    for (const bool inSelection : {false, true}) {
        QList<quint32> runGlyphs;
        QList<QPointF> runPositions;
        painter.setPen(inSelection ? selectedColor : normalColor);
        for (qsizetype k = 0; k < placed.text.size(); ++k) {
            if (placed.selected[static_cast<std::size_t>(k)] != inSelection) {
                continue;
            }
            // Glyph index 0 stands for a character the font lacks.
            if (glyphs[k] != 0) {
                runGlyphs.append(glyphs[k]);
                runPositions.append(placed.positions[k]);
            } else {
                // Not in the font: let Qt find a fallback font for this one character.
                painter.setFont(font());
                painter.drawText(placed.positions[k], QString(placed.text[k]));
            }
        }
        // The collected glyphs go out in one call for the whole row and colour, at the positions
        // computed for them.
        if (!runGlyphs.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(runGlyphs);
            run.setPositions(runPositions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
    }
}

void LogView::PaintRow(QPainter& painter, VisualRow row, Pixel y, TextPosition selBegin, TextPosition selEnd) const
{
    // The selected part of the row, in columns from the row's start, under the highlight.
    const auto [selFrom, selTo] = SelectedColumns(row, selBegin, selEnd);
    // Filled before the text is drawn, and also for an empty line whose line break is selected,
    // which has no text to draw.
    if (selTo > selFrom) {
        painter.fillRect(QRectF(ColumnX(selFrom), y, static_cast<qreal>(selTo - selFrom) * advance_, rowHeight_),
                         palette().color(QPalette::Highlight));
    }
    const PlacedText placed = PlaceCharacters(row, y, selFrom, selTo);
    if (!placed.text.isEmpty()) {
        DrawCharacters(painter, placed);
    }
}

// Schedules a repaint of the rows from one position to the other, given in either order, both rows
// included.
void LogView::UpdateRowsBetween(TextPosition a, TextPosition b)
{
    const VisualRow top = TopRow();
    const VisualRow first = layout_.RowOfPosition(std::min(a, b));
    const VisualRow last = layout_.RowOfPosition(std::max(a, b));
    // One more than fits, for the row cut off at the bottom edge.
    const VisualRow screenRows = static_cast<VisualRow>(viewport()->height() / rowHeight_) + 1;
    if (last < top || first >= top + screenRows) {
        return;
    }
    // Cut to the screen so that the pixel numbers stay small however long the range is. With row
    // 10 on top, rows 8 to 12 become screen rows 0 to 2, three rows high.
    const VisualRow from = std::max(first, top) - top;
    const VisualRow to = std::min(last, top + screenRows) - top;
    viewport()->update(QRect(0, RowY(from), viewport()->width(), RowY(to - from + 1)));
}

// --- selection ---

void LogView::MoveCaret(TextPosition to, bool extend)
{
    // The old ends are kept because the rows they covered may have to lose their highlight. The
    // goal column is left to the callers, since vertical moves must not change it.
    const TextPosition oldAnchor = anchor_;
    const TextPosition oldCaret = caret_;
    caret_ = to;
    if (!extend) {
        anchor_ = to;
    }
    // Scrolls first: UpdateRowsBetween works out what to repaint from the row then on top.
    EnsureCaretVisible();
    // With the anchor in place, just the rows the caret passed over change. Otherwise the old
    // selection disappears as well, so the repaint spans old and new ends.
    if (anchor_ == oldAnchor) {
        UpdateRowsBetween(oldCaret, caret_);
    } else {
        UpdateRowsBetween(std::min({oldAnchor, oldCaret, anchor_, caret_}),
                          std::max({oldAnchor, oldCaret, anchor_, caret_}));
    }
}

void LogView::EnsureCaretVisible()
{
    if (layout_.RowCount() == 0) {
        return;
    }
    // The caret may stand after the last line, where there is no row to show; the last row is
    // taken instead. The early return above keeps the subtraction from going below zero.
    const VisualRow row = std::min(layout_.RowOfPosition(caret_), layout_.RowCount() - 1);
    verticalScrollBar()->setValue(layout_.ScrollToShow(row, TopRow()));
}

void LogView::SelectAll()
{
    // The position after the last line, so that the last line's break is selected too. Unlike
    // MoveCaret, this does not scroll.
    const TextPosition end{layout_.LineCount(), 0};
    // Also true for an empty log with both ends at the start, so nothing is offered then.
    if (anchor_ == TextPosition{} && caret_ == end) {
        return;
    }
    anchor_ = TextPosition{};
    caret_ = end;
    viewport()->update();
    OfferPrimarySelection();
}

QString LogView::SelectedText() const
{
    // After a clear that the view has not caught up with, the two positions would pick text from
    // other lines, so the answer is empty.
    if (!HasSelection() || store_.ClearCount() != shownClears_) {
        return {};
    }
    return TextBetween(std::min(anchor_, caret_), std::max(anchor_, caret_), shownClears_);
}

// `clearCount` is the store's count when the positions were taken. Whoever keeps positions for
// later gets an empty string once the log has been cleared.
QString LogView::TextBetween(TextPosition begin, TextPosition end, std::uint64_t clearCount) const
{
    if (store_.ClearCount() != clearCount) {
        return {};
    }
    // Hit lines are all ASCII and widen straight into the string; some text beyond ASCII (a Japanese
    // file name) sends the bytes through the code page in one piece.
    QString text(static_cast<qsizetype>(SelectionLength(store_, begin, end)), Qt::Uninitialized);
    // The string is made without initial content, so it may be returned only when this has filled
    // it; on false it is dropped and the bytes are decoded instead.
    if (WidenSelectionAscii(store_, begin, end, reinterpret_cast<char16_t*>(text.data()))) {
        return text;
    }
    return ToQString(SelectionBytes(store_, begin, end));
}

void LogView::OfferPrimarySelection()
{
    QClipboard* const clipboard = QGuiApplication::clipboard();
    // Where the platform has no primary selection this does nothing. An empty selection leaves an
    // earlier offer in place.
    if (!HasSelection() || !clipboard->supportsSelection()) {
        return;
    }
    // Hands over positions and the clear count, not the text, so selecting a large log builds no
    // string here. The clipboard takes ownership of the object.
    clipboard->setMimeData(new SelectionMime(this, std::min(anchor_, caret_), std::max(anchor_, caret_), shownClears_),
                           QClipboard::Selection);
}

void LogView::Copy() const
{
    // Without a selection the clipboard keeps what it had.
    if (HasSelection()) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

void LogView::SelectWordAt(TextPosition position)
{
    if (position.line >= layout_.LineCount()) {
        return;
    }
    const std::string_view line = store_.Line(position.line);
    if (line.empty()) {
        MoveCaret(position, false);
        return;
    }
    // A click after the line's last character picks the word that ends there.
    const Column at = position.column < line.size() ? LogLayout::CharStart(line, position.column)
                                                    : LogLayout::PreviousCharStart(line, line.size());
    const CharKind kind = KindOf(line, at);
    Column begin = 0;
    Column end = 0;
    // Walks from the line's start, where a character is sure to begin. A character of another kind
    // before `at` moves `begin` past itself; the first one after `at` ends the run. For "ab 12"
    // with `at` 4, the blank at 2 sets `begin` to 3 and the walk ends with `end` 5.
    for (Column start = 0; start < line.size(); start += LogLayout::CharLength(line, start)) {
        if (KindOf(line, start) != kind) {
            if (start > at) {
                break;
            }
            begin = start + LogLayout::CharLength(line, start);
        }
        end = start + LogLayout::CharLength(line, start);
    }
    // The first call sets the anchor at the word's start, the second draws the caret to its end,
    // so a later Shift move extends from the start.
    MoveCaret({position.line, begin}, false);
    MoveCaret({position.line, end}, true);
    goalColumn_ = layout_.ColumnOfPosition(caret_);
}

TextPosition LogView::PositionRowsAway(std::int64_t rows) const
{
    const auto current = static_cast<std::int64_t>(layout_.RowOfPosition(caret_));
    const auto last = static_cast<std::int64_t>(layout_.RowCount());
    // The row count itself is allowed: it is one past the last row, for the caret after the last
    // line. Signed numbers let a step up from row 0 become -1 and be cut to 0.
    const std::int64_t target = std::clamp<std::int64_t>(current + rows, 0, last);
    // The goal column, not the caret's present one, so passing through a short row does not lose
    // the column the user started from.
    return layout_.PositionAt(static_cast<VisualRow>(target), goalColumn_);
}

// --- input ---

bool LogView::event(QEvent* event)
{
    // Claim Copy and Select All before any shortcut of the window can take them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* const key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            // Accepting the override makes Qt send the key as an ordinary press, and keyPressEvent
            // then does the work.
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

TextPosition LogView::CharacterBeside(bool after) const
{
    const LineIndex lines = layout_.LineCount();
    if (after) {
        if (caret_.line >= lines) {
            return caret_;
        }
        const std::string_view line = store_.Line(caret_.line);
        // Moves by whole characters, two bytes for a two-byte one; at the line's end the line
        // break counts as one step.
        return caret_.column < line.size()
                   ? TextPosition{caret_.line, caret_.column + LogLayout::CharLength(line, caret_.column)}
                   : TextPosition{caret_.line + 1, 0};
    }
    // From after the last line, a step back goes to the end of that line; in an empty log the
    // caret has nowhere to go.
    if (caret_.line >= lines) {
        return lines == 0 ? TextPosition{lines, 0} : TextPosition{lines - 1, store_.Line(lines - 1).size()};
    }
    if (caret_.column > 0) {
        return {caret_.line, LogLayout::PreviousCharStart(store_.Line(caret_.line), caret_.column)};
    }
    return caret_.line > 0 ? TextPosition{caret_.line - 1, store_.Line(caret_.line - 1).size()} : caret_;
}

TextPosition LogView::PageAway(bool down)
{
    const auto page = static_cast<std::int64_t>(layout_.VisibleRows());
    const std::int64_t rows = down ? page : -page;
    const TextPosition to = PositionRowsAway(rows);
    // Move the page with the caret, so that the caret keeps its place on screen.
    const auto top = static_cast<std::int64_t>(TopRow());
    // With 20 visible rows, row 40 on top and the caret on row 45, a page down gives caret row 65
    // and top row 60: screen row 5 both times. Near the ends the top is held within its range
    // while the caret may still move.
    const auto newTop = std::clamp<std::int64_t>(top + rows, 0, static_cast<std::int64_t>(layout_.MaxTopRow()));
    verticalScrollBar()->setValue(layout_.ScrollForTopRow(static_cast<VisualRow>(newTop)));
    return to;
}

// Works out where a key sends the caret without moving it, though the page keys already scroll
// here. Answers nullopt for a key that is not a caret key. `keepGoal` is set for vertical moves,
// after which the goal column must stay.
std::optional<TextPosition> LogView::KeyTarget(int key, bool control, bool& keepGoal)
{
    const LineIndex lines = layout_.LineCount();
    keepGoal = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        return CharacterBeside(key == Qt::Key_Right);
    case Qt::Key_Up:
    case Qt::Key_Down:
        return PositionRowsAway(key == Qt::Key_Up ? -1 : 1);
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return PageAway(key == Qt::Key_PageDown);
    case Qt::Key_Home:
        // Home and End go by rows on screen, not whole lines, unless Control is held.
        return control || lines == 0 ? TextPosition{} : layout_.PositionAt(layout_.RowOfPosition(caret_), 0);
    case Qt::Key_End:
        return control ? TextPosition{lines, 0}
                       : layout_.PositionAt(layout_.RowOfPosition(caret_), std::numeric_limits<Column>::max());
    default:
        return std::nullopt;
    }
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    RefreshIfCleared();
    if (event == QKeySequence::Copy) {
        Copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        event->accept();
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    bool keepGoal = false;
    const std::optional<TextPosition> to = KeyTarget(event->key(), control, keepGoal);
    if (!to) {
        // Read-only: typed characters and editing keys have no effect here and go on to the parent.
        event->ignore();
        return;
    }
    MoveCaret(*to, extend);
    // Read after the move, since the goal column comes from the caret's new place.
    if (!keepGoal) {
        goalColumn_ = layout_.ColumnOfPosition(caret_);
    }
    if (extend) {
        OfferPrimarySelection();
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    RefreshIfCleared();
    // With Shift the anchor stays, so the click extends the selection from there.
    MoveCaret(PositionAtPoint(event->position()), (event->modifiers() & Qt::ShiftModifier) != 0);
    goalColumn_ = layout_.ColumnOfPosition(caret_);
    selecting_ = true;
    event->accept();
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    // `selecting_` is also false after a double-click or a clear, so moving with the button still
    // held does not undo the selected word.
    if (!selecting_ || (event->buttons() & Qt::LeftButton) == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Kept for AutoScroll: a pointer held still outside the view sends no further move events.
    dragPoint_ = event->position();
    MoveCaret(PositionAtPoint(dragPoint_), true);
    goalColumn_ = layout_.ColumnOfPosition(caret_);
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    // Started only when idle, as restarting it on every move would keep putting off the next tick.
    if (outside && !autoScrollTimer_.isActive()) {
        autoScrollTimer_.start(kAutoScrollMs, this);
    } else if (!outside) {
        autoScrollTimer_.stop();
    }
    event->accept();
}

void LogView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    autoScrollTimer_.stop();
    // Offered once the drag is over, not at each move.
    OfferPrimarySelection();
    event->accept();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    RefreshIfCleared();
    SelectWordAt(PositionAtPoint(event->position()));
    selecting_ = false;
    OfferPrimarySelection();
    event->accept();
}

void LogView::timerEvent(QTimerEvent* event)
{
    // The base class may have timers of its own, which must still reach it.
    if (event->timerId() != autoScrollTimer_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    AutoScroll();
}

void LogView::AutoScroll()
{
    if (!selecting_) {
        autoScrollTimer_.stop();
        return;
    }
    QScrollBar* const vertical = verticalScrollBar();
    // Scrolling changes the row under the unmoved pointer, so the next call carries the caret, and
    // the selection with it, one row further.
    vertical->setValue(vertical->value() + (dragPoint_.y() < 0 ? -1 : 1));
    MoveCaret(PositionAtPoint(dragPoint_), true);
}

QMenu* LogView::CreateContextMenu(QWidget* parent)
{
    // `parent` owns the menu. The items' enabled state is settled here and does not follow later
    // changes, so a menu is made for each request.
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QString::fromUtf8("コピー(&C)"), this, [this] { Copy(); });
    copy->setEnabled(HasSelection());
    QAction* all = menu->addAction(QString::fromUtf8("すべて選択(&A)"), this, [this] { SelectAll(); });
    all->setEnabled(store_.GetTextLen() > 0);
    return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* const menu = CreateContextMenu(this);
    // popup() returns at once, so the menu must outlive this call; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width wraps the lines anew, and a new height changes the page and the scroll range.
    UpdateGeometry();
}

// Qt calls this when a scroll bar's value changes, so code that sets the value needs no repaint of
// its own.
void LogView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes the column width and so the wrapping; new colours below need just a
        // repaint.
        UpdateMetrics();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void LogView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is painted only with the focus, so its row is redrawn here and again when the
    // focus goes.
    UpdateRowsBetween(caret_, caret_);
}

void LogView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    UpdateRowsBetween(caret_, caret_);
}

}  // namespace hexpeek
