// The read-only log box's view: paints only the visible rows of a LogStore, with selection and copy.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "loglayout.h"
#include "logstore.h"

class QContextMenuEvent;
class QMenu;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;
class QTimerEvent;

namespace hexpeek {

/// Shows a LogStore read-only, as a multi-line edit box with word wrap: lines wrap at the view's width,
/// the vertical scroll bar moves by rows and the horizontal one is there with a range of 0. Only the rows
/// in the damaged part of the viewport are painted, so a log of millions of lines draws as fast as a short one.
///
/// The text is drawn in the widget's font, meant to be fixed-pitch: a half-width character is one column
/// and a double-byte one two, every character placed at its column times the font's half-width advance,
/// and hit-testing uses the same rule. Bytes that are not valid code page 932 show as U+FFFD.
///
/// Selection: mouse press, drag and Shift+click, double-click selects a word; the keyboard moves a caret
/// (arrows, Home/End on the row, PageUp/PageDown, Ctrl+Home/End), Shift extends. Ctrl+C and the context
/// menu copy the selection as Unicode with lines joined by "\n" (a selected line break included);
/// Ctrl+A selects the whole text.
///
/// The view follows the store through its change listener, which it installs (and removes when it is
/// destroyed): after a burst of changes it refreshes once, from the event loop, and scrolls to the end.
/// The store must outlive the view, and no one else may install a listener on it meanwhile.
class LogView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LogView(const LogStore& store, QWidget* parent = nullptr);
    ~LogView() override;
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    /// Catches up with the store now: lays out appended lines, scrolls to the end when lines were
    /// appended, and after a Clear drops the selection and starts from the top. Repaints.
    void Refresh();

    /// The selected text converted to Unicode, lines joined by "\n"; empty without a selection.
    /// Made in one pass over the lines, so its cost is linear in the selection's size.
    [[nodiscard]] QString SelectedText() const;
    /// The text from `begin` to `end` (begin <= end) as SelectedText gives it, or empty when the log
    /// has been cleared since `clearCount` was its ClearCount().
    [[nodiscard]] QString TextBetween(TextPosition begin, TextPosition end, std::uint64_t clearCount) const;
    /// Whether any text is selected.
    [[nodiscard]] bool HasSelection() const { return anchor_ != caret_; }
    /// Selects the whole text, from the first byte to after the last line break.
    void SelectAll();
    /// Puts the selected text on the clipboard; does nothing without a selection.
    void Copy() const;

    /// The caret and the other end of the selection (equal when nothing is selected).
    [[nodiscard]] TextPosition Caret() const { return caret_; }
    [[nodiscard]] TextPosition Anchor() const { return anchor_; }

    /// Builds the context menu, "コピー(&C)" (enabled with a selection) and "すべて選択(&A)" (enabled when the
    /// log holds text), owned by `parent`; contextMenuEvent pops it up.
    [[nodiscard]] QMenu* CreateContextMenu(QWidget* parent);

    /// The geometry the view paints with; for tests and for the owner's own hit-testing.
    [[nodiscard]] const LogLayout& Layout() const { return layout_; }
    /// The visual row at the top of the viewport.
    [[nodiscard]] VisualRow TopRow() const;
    /// Left edge of column `column` in viewport coordinates.
    [[nodiscard]] qreal ColumnX(Column column) const;
    /// Top edge of the viewport row `rowOnScreen` (0 at the top).
    [[nodiscard]] Pixel RowY(VisualRow rowOnScreen) const;
    /// Height of a row in pixels.
    [[nodiscard]] Pixel RowHeight() const { return rowHeight_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    /// Refresh, when the store was cleared since the lines shown were laid out: they are gone, and no
    /// handler may read them.
    void RefreshIfCleared();
    /// Takes the font's metrics and lays the text out for the viewport's size.
    void UpdateMetrics();
    /// Sets the column count and page from the viewport's size.
    void UpdateGeometry();
    /// The one place that sets both scroll bars from the layout.
    void UpdateScrollBars();
    /// Scrolls as little as possible to bring the caret's row into view.
    void EnsureCaretVisible();
    /// Moves the caret; keeps the anchor when `extend`, else collapses the selection onto the caret.
    void MoveCaret(TextPosition to, bool extend);
    /// The text position under viewport point `point`.
    [[nodiscard]] TextPosition PositionAtPoint(QPointF point) const;
    /// The caret one row up (negative) or down, at the remembered goal column.
    [[nodiscard]] TextPosition PositionRowsAway(std::int64_t rows) const;
    /// The word around `position`: a run of characters of one kind (blanks, ASCII word characters,
    /// other ASCII signs, or non-ASCII characters).
    void SelectWordAt(TextPosition position);
    /// Offers the selection as the X primary selection (made when pasted), where the system has one.
    void OfferPrimarySelection();
    /// Repaints everything between two positions (the rows they lie on and those between).
    void UpdateRowsBetween(TextPosition a, TextPosition b);
    /// Scrolls by one row while the mouse drags a selection above or below the viewport.
    void AutoScroll();
    void PaintRow(QPainter& painter, VisualRow row, Pixel y, TextPosition selBegin, TextPosition selEnd) const;
    // A row's characters as drawn: each with its place and whether it is selected.
    struct PlacedText {
        QString text;
        QList<QPointF> positions;
        std::vector<bool> selected;
    };
    // The selected columns of `row`, from and to, counted from its start.
    [[nodiscard]] std::pair<Column, Column> SelectedColumns(VisualRow row, TextPosition selBegin,
                                                            TextPosition selEnd) const;
    [[nodiscard]] PlacedText PlaceCharacters(VisualRow row, Pixel y, Column selFrom, Column selTo) const;
    void DrawCharacters(QPainter& painter, const PlacedText& placed) const;
    // Where the caret goes for `key` (Home, End, the arrows, the page keys); none for another key.
    // `keepGoal`: the move keeps the column the caret aims at (up and down).
    std::optional<TextPosition> KeyTarget(int key, bool control, bool& keepGoal);
    // The position one character after (or before) the caret's, across line ends.
    [[nodiscard]] TextPosition CharacterBeside(bool after) const;
    // The position a page down (or up) from the caret's; the page moves with it.
    TextPosition PageAway(bool down);

    const LogStore& store_;
    LogLayout layout_;
    LineIndex shownLines_ = 0;
    std::uint64_t shownClears_ = 0;
    bool refreshQueued_ = false;

    QRawFont rawFont_;
    qreal advance_ = 8.0;
    qreal ascent_ = 10.0;
    Pixel rowHeight_ = 14;

    TextPosition anchor_;
    TextPosition caret_;
    // The column that Up/Down and PageUp/PageDown aim for, kept across rows that are too short for it.
    Column goalColumn_ = 0;
    bool selecting_ = false;
    QPointF dragPoint_;
    QBasicTimer autoScrollTimer_;
};

}  // namespace hexpeek
