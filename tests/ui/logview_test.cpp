// Tests of the log view widget on Qt's offscreen platform: following, wrapping, drawing, selecting, copying.
#include "logview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "hitlineprinter.h"
#include "hitrun.h"
#include "qttext.h"

namespace hexpeek {
namespace {

// 表 and あ in code page 932; 表 ends in the byte of "\".
const std::string kHyou = "\x95\x5c";
const std::string kA = "\x82\xa0";

// The pixel size does not depend on the screen's resolution, and the style hint makes Qt prefer a
// fixed-pitch font where the named family is not installed.
QFont LogFont()
{
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// Feeds a shown view from a store of its own and sends it Qt events, so that its handlers run as
// they do for a user.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_ = std::make_unique<LogView>(store_);
        view_->setFont(LogFont());
        view_->resize(400, 300);
        // Qt holds back the resize event of a hidden widget until it is shown, so the layout for
        // 400x300 is certain only from here on.
        view_->show();
    }

    void AddAll(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            store_.Add(line);
        }
        // The store's change listener only queues a refresh, so without this call the layout would
        // still be the old one. The queued refresh runs at the next processEvents; it finds no new
        // lines then and leaves the scroll position alone.
        view_->Refresh();
    }

    // The centre of the boundary before column `column` on the viewport row `rowOnScreen`.
    QPointF PointAt(VisualRow rowOnScreen, Column column) const
    {
        // 0.2 pixels past the boundary still round back to `column`, and half a row down lies
        // inside the row: (r * h + h / 2) / h is r + 0.5, whose floor is r.
        return {view_->ColumnX(column) + 0.2, view_->RowY(rowOnScreen) + view_->RowHeight() / 2.0};
    }

    void Mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        // The left button is named as the cause in every event, moves included; the view's move
        // handler looks at `buttons`, the buttons held down after the event, so a release passes
        // none.
        QMouseEvent event(type, at, view_->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        QApplication::sendEvent(view_->viewport(), &event);
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(view_.get(), static_cast<Qt::Key>(key), modifiers);
    }

    // Declared before the view, so that it is destroyed after it: the view keeps a reference and
    // its destructor still calls the store.
    LogStore store_;
    std::unique_ptr<LogView> view_;
};

TEST_F(LogViewTest, ActsAsAFocusableViewWithBothScrollBars)
{
    EXPECT_EQ(view_->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(view_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    AddAll({std::string(300, 'w')});
    EXPECT_EQ(view_->horizontalScrollBar()->maximum(), 0);
}

TEST_F(LogViewTest, FollowsTheEndOfTheLogAfterEachBurstOfLines)
{
    for (int i = 0; i < 1000; ++i) {
        store_.Add("  " + std::to_string(1000000 + i) + ": 4D 5A ");
    }
    // The view refreshes from the event loop, once for the whole burst.
    EXPECT_EQ(view_->Layout().LineCount(), 0U);
    QApplication::processEvents();
    // A reference to the live layout, so the checks after the next Add see the updated counts.
    const LogLayout& layout = view_->Layout();
    ASSERT_EQ(layout.LineCount(), 1000U);
    EXPECT_GT(view_->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view_->verticalScrollBar()->value(), view_->verticalScrollBar()->maximum());
    EXPECT_EQ(view_->TopRow() + layout.VisibleRows(), layout.RowCount());

    // Scrolled away by the user, the next lines bring the end back into view.
    view_->verticalScrollBar()->setValue(0);
    store_.Add("[SrchEnd]");
    QApplication::processEvents();
    EXPECT_EQ(view_->TopRow() + layout.VisibleRows(), layout.RowCount());
    EXPECT_EQ(layout.LineCount(), 1001U);
}

TEST_F(LogViewTest, ClearDropsTheSelectionAndScrollsToTheTop)
{
    for (int i = 0; i < 500; ++i) {
        store_.Add("line " + std::to_string(i));
    }
    view_->Refresh();
    view_->SelectAll();
    ASSERT_TRUE(view_->HasSelection());

    // Cleared and refilled before the view catches up, as "Clear+Search" does.
    store_.Clear();
    // One line after 500: by line count alone this looks like a shrunken log, and a refill of over
    // 500 lines would look like an append. The view tells a clear by the store's clear count.
    store_.Add("[SrchStrt]");
    QApplication::processEvents();
    EXPECT_FALSE(view_->HasSelection());
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 0}));
    EXPECT_EQ(view_->Layout().LineCount(), 1U);
    EXPECT_EQ(view_->verticalScrollBar()->maximum(), 0);

    store_.Clear();
    view_->Refresh();
    EXPECT_EQ(view_->Layout().RowCount(), 0U);
    view_->grab();  // painting an empty log is fine
}

TEST_F(LogViewTest, SelectAllAndCopyPutTheWholeTextAsUnicodeOnTheClipboard)
{
    // The bytes cover the decoder's cases: 表 with its second byte 0x5C in front of a real
    // backslash, the single-byte katakana 0xB1, an empty line, the invalid 0x80, and a lead byte
    // 0x82 right before the line break, which must not be swallowed as its second half.
    AddAll({"[SrchStrt]", "File:D:\\" + kHyou + "\\" + kA + "\xb1.bin", "Key: 4d5a", "  0000001: 4D 5A ", "",
            "bad \x80 byte and a cut lead \x82", "[SrchEnd]"});
    // Each undecodable byte becomes one U+FFFD, and the text ends in a line break because Select
    // All reaches the position after the last one.
    const QString expected = QString::fromUtf8(
        "[SrchStrt]\nFile:D:\\表\\あｱ.bin\nKey: 4d5a\n  0000001: 4D 5A \n\n"
        "bad \xEF\xBF\xBD byte and a cut lead \xEF\xBF\xBD\n[SrchEnd]\n");

    QApplication::clipboard()->clear();
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // The context menu does the same, and offers Copy only with a selection.
    Key(Qt::Key_Home, Qt::ControlModifier);
    QApplication::clipboard()->clear();
    // Made without a parent, the menu belongs to the test, and the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(view_->CreateContextMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("コピー(&C)"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("すべて選択(&A)"));
    EXPECT_FALSE(actions[0]->isEnabled());
    actions[1]->trigger();
    // Whether Copy is enabled is settled when a menu is made, so the new selection shows only in a
    // new menu.
    menu.reset(view_->CreateContextMenu(nullptr));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(LogViewTest, CopyAndSelectAllWinOverTheWindowsShortcuts)
{
    QWidget window;
    int stolen = 0;
    for (const QKeySequence::StandardKey key : {QKeySequence::Copy, QKeySequence::SelectAll}) {
        auto* shortcut = new QShortcut(key, &window);
        QObject::connect(shortcut, &QShortcut::activated, [&stolen] { ++stolen; });
    }
    view_->setParent(&window);
    window.show();
    window.activateWindow();
    // Shortcuts of a window act only while it is active; without the wait `stolen` could stay 0
    // for that reason alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view_->setFocus();
    AddAll({"only line"});

    QApplication::clipboard()->clear();
    // Each press is first offered as a ShortcutOverride event. The view accepts it for these two,
    // and Qt then delivers an ordinary key press instead of firing the shortcut.
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(stolen, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("only line\n"));
    // Taken out again before `window` goes out of scope: a QWidget deletes its children, and the
    // fixture's unique_ptr would delete the view a second time.
    view_->setParent(nullptr);
}

TEST_F(LogViewTest, MouseSelectsPartOfALineAndShiftClickExtendsIt)
{
    AddAll({"[SrchStrt]", "  0000001: 4D 5A 90 ", "  0000005: 4D 5A 50 ", "[SrchEnd]"});
    view_->verticalScrollBar()->setValue(0);

    Mouse(QEvent::MouseButtonPress, PointAt(1, 2), Qt::LeftButton);
    Mouse(QEvent::MouseMove, PointAt(1, 6), Qt::LeftButton);
    Mouse(QEvent::MouseMove, PointAt(1, 9), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, PointAt(1, 9), Qt::NoButton);
    // The selection follows the last move: boundaries 2 to 9 enclose the seven digits.
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("0000001"));
    EXPECT_EQ(view_->Anchor(), (TextPosition{1, 2}));
    EXPECT_EQ(view_->Caret(), (TextPosition{1, 9}));

    // Shift+click keeps the anchor and moves the other end, here onto the next line.
    Mouse(QEvent::MouseButtonPress, PointAt(2, 13), Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, PointAt(2, 13), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("0000001: 4D 5A 90 \n  0000005: 4D"));

    // Dragging backwards selects from the anchor to the left.
    Mouse(QEvent::MouseButtonPress, PointAt(2, 20), Qt::LeftButton);
    Mouse(QEvent::MouseMove, PointAt(2, 17), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, PointAt(2, 17), Qt::NoButton);
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("50 "));

    // A press without Shift starts over; a click below the text goes to its end.
    Mouse(QEvent::MouseButtonPress, PointAt(10, 3), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, PointAt(10, 3), Qt::NoButton);
    EXPECT_FALSE(view_->HasSelection());
    EXPECT_EQ(view_->Caret(), (TextPosition{4, 0}));
}

TEST_F(LogViewTest, DoubleClickSelectsAWord)
{
    AddAll({"  0000001: 4D 5A 90 ", "File:" + kHyou + kA + "x.bin"});
    view_->verticalScrollBar()->setValue(0);
    struct WordCase {
        VisualRow row;
        Column column;
        const char* word;
    };
    // Row 1 holds "File:" in columns 0 to 4, 表 in 5 and 6, あ in 7 and 8, then "x.bin". Column 6 is
    // the second byte of 表, 0x5C, which must count as part of the character and not as a backslash
    // sign; the dot ends the word "x".
    const std::vector<WordCase> cases = {
        {0, 4, "0000001"}, {0, 12, "4D"}, {0, 9, ":"}, {1, 6, "表あ"}, {1, 9, "x"}, {1, 0, "File"},
    };
    for (const WordCase& c : cases) {
        QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, PointAt(c.row, c.column).toPoint());
        EXPECT_EQ(view_->SelectedText(), QString::fromUtf8(c.word)) << "row " << c.row << " column " << c.column;
    }
}

TEST_F(LogViewTest, KeyboardMovesTheCaretByCharactersRowsAndLinesAndShiftSelects)
{
    AddAll({"ab" + kA + "cd", "xyz", "[SrchEnd]"});
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 0}));

    // Right steps over a double-byte character whole.
    for (int i = 0; i < 3; ++i) {
        Key(Qt::Key_Right, Qt::ShiftModifier);
    }
    EXPECT_EQ(view_->SelectedText(), QString::fromUtf8("abあ"));
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 4}));
    Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 2}));

    // Without Shift the selection collapses; End and Home stay on the row; Down keeps the column.
    Key(Qt::Key_End);
    EXPECT_FALSE(view_->HasSelection());
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 6}));
    Key(Qt::Key_Right);
    EXPECT_EQ(view_->Caret(), (TextPosition{1, 0}));
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    // The caret went from {1, 2} to {2, 2}, so the selection holds "z", the line break and "[S".
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("z\n[S"));
    Key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("z\n"));
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 0}));
    Key(Qt::Key_Left);  // at the start: stays
    EXPECT_EQ(view_->Caret(), (TextPosition{0, 0}));

    // Ctrl+Shift+End selects to after the last line break.
    Key(Qt::Key_Down);
    Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("xyz\n[SrchEnd]\n"));
    Key(Qt::Key_Left);
    EXPECT_EQ(view_->Caret(), (TextPosition{2, 9}));
}

TEST_F(LogViewTest, PageKeysAndTheWheelScroll)
{
    for (int i = 0; i < 1000; ++i) {
        store_.Add("line " + std::to_string(i));
    }
    view_->Refresh();
    QScrollBar* const bar = view_->verticalScrollBar();
    // Every line is one row here, so scroll values, rows and line indices are the same numbers.
    const auto page = static_cast<int>(view_->Layout().VisibleRows());
    ASSERT_GT(page, 5);

    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), page);
    EXPECT_EQ(view_->Caret(), (TextPosition{static_cast<LineIndex>(page), 0}));
    Key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 2 * page);
    EXPECT_EQ(view_->Anchor(), (TextPosition{static_cast<LineIndex>(page), 0}));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), page);

    const QPointF at(50, 50);
    // An angle of -120 is one notch towards the user. How many lines that scrolls is a platform
    // setting, so the check below asks only for some movement.
    QWheelEvent wheel(at, view_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_->viewport(), &wheel);
    EXPECT_GT(bar->value(), page);

    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogViewTest, TypingChangesNothing)
{
    AddAll({"[SrchStrt]", "Key: 4d5a"});
    const std::string before(store_.Text());
    Key(Qt::Key_Home, Qt::ControlModifier);
    // Selects "[", which an editable box would replace with the first character typed.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(view_.get(), QStringLiteral("typed"));
    for (const int key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Space}) {
        Key(key);
    }
    Key(Qt::Key_V, Qt::ControlModifier);
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(store_.Text(), before);
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("["));
}

TEST_F(LogViewTest, WrapsAtItsWidthAndKeepsTheTopLineWhenResized)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(i == 50 ? std::string(150, 'w') : "line " + std::to_string(i));
    }
    AddAll(lines);
    const LogLayout& layout = view_->Layout();
    const Pixel textWidth = view_->viewport()->width() - static_cast<Pixel>(view_->ColumnX(0));
    const Column columns = layout.Columns();
    EXPECT_LE(view_->ColumnX(columns), view_->viewport()->width());
    EXPECT_GT(view_->ColumnX(columns + 1), view_->viewport()->width());
    ASSERT_LT(columns, 150U);
    ASSERT_GT(textWidth, 0);
    // The division rounded up: at 60 columns, (150 + 59) / 60 = 3 rows.
    EXPECT_EQ(layout.RowsOfLine(50), (150 + columns - 1) / columns);

    view_->verticalScrollBar()->setValue(view_->Layout().ScrollForTopRow(layout.FirstRowOfLine(60)));
    view_->resize(1400, 300);
    EXPECT_EQ(layout.RowsOfLine(50), 1U);
    EXPECT_EQ(layout.RowCount(), 100U);
    EXPECT_EQ(layout.PlaceOfRow(view_->TopRow()), (RowPlace{60, 0}));
}

// Bounds [left, right] of the pixels that differ from the background in viewport row `rowOnScreen`,
// or {-1, -1} when the row is blank.
std::pair<int, int> InkColumns(const QImage& image, const LogView& view, VisualRow rowOnScreen, QRgb background)
{
    int left = -1;
    int right = -1;
    for (int y = view.RowY(rowOnScreen); y < view.RowY(rowOnScreen) + view.RowHeight(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

TEST_F(LogViewTest, DrawsEachCharacterAtItsColumn)
{
    // Far-off columns: a drawing that used the font's own rounded advances would drift away from them.
    AddAll({std::string(40, ' ') + "X", std::string(38, ' ') + kHyou, std::string(20, ' ') + "\xb1" + kA});
    view_->verticalScrollBar()->setValue(0);
    // The view draws its caret only while it has the focus, and row 3 is checked for it.
    view_->setFocus();
    Key(Qt::Key_End, Qt::ControlModifier);  // the caret goes below the text, on a row of its own
    QApplication::processEvents();
    const QImage image = view_->viewport()->grab().toImage();
    const QRgb background = view_->palette().color(QPalette::Base).rgb();

    struct InkCase {
        VisualRow row;
        Column from;
        Column to;
    };
    // X takes column 40; 表 takes the two from 38 to 40; the one-column ｱ and the two-column あ
    // together reach from 20 to 23.
    for (const InkCase c : std::vector<InkCase>{{0, 40, 41}, {1, 38, 40}, {2, 20, 23}}) {
        const auto [left, right] = InkColumns(image, *view_, c.row, background);
        ASSERT_GE(left, 0) << "row " << c.row;
        EXPECT_GE(left, static_cast<int>(view_->ColumnX(c.from)) - 1) << "row " << c.row;
        EXPECT_LE(right, static_cast<int>(view_->ColumnX(c.to)) + 1) << "row " << c.row;
        EXPECT_GT(right - left, 0) << "row " << c.row;
    }
    const auto [caretLeft, caretRight] = InkColumns(image, *view_, 3, background);
    EXPECT_GE(caretLeft, static_cast<int>(view_->ColumnX(0)) - 1);
    EXPECT_LE(caretRight, static_cast<int>(view_->ColumnX(0)) + 1);
    EXPECT_EQ(InkColumns(image, *view_, 4, background).first, -1);
}

// The copied text of a log whose hits are compact runs equals that of the same lines kept as text,
// for slices cut anywhere, Japanese text among them, and the whole.
TEST(LogViewCopy, CompactRunsCopyAsTheSameLinesAsText)
{
    LogStore compact;
    LogStore text;
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37);
    }
    for (LogStore* store : {&compact, &text}) {
        store->Add("[SrchStrt]");
        store->Add("File:" + kHyou + kA + ".bin");
        store->Add("Key: ????");
    }
    HitRun run(2);
    run.Reserve(60);
    HitLinePrinter printer;
    for (ByteOffset i = 0; i < 60; ++i) {
        // The offsets pass 0x10000000, from where hexadecimal needs eight digits instead of seven,
        // so a change of line length can fall inside the run.
        const ByteOffset offset = 0x0FFFFFE0 + i;
        run.AppendReserved(offset, bytes.data() + i);
        text.Add(printer.HitLine(offset, bytes.data() + i, 2));
    }
    compact.AppendRun(std::move(run));
    for (LogStore* store : {&compact, &text}) {
        store->Add("[SrchEnd]");
    }
    LogView compactView(compact);
    LogView textView(text);
    compactView.Refresh();
    textView.Refresh();
    const LineIndex lines = text.LineCount();
    for (LineIndex a = 0; a <= lines; a += 3) {
        for (LineIndex b = a; b <= lines; b += 5) {
            for (const Column ca : {Column{0}, Column{2}, Column{7}}) {
                for (const Column cb : {Column{0}, Column{4}, Column{12}}) {
                    // Columns are cut to the line's length, and the position past the last line
                    // has no line to ask, so it gets column 0.
                    const TextPosition from{a, a < lines ? std::min<Column>(ca, text.Line(a).size()) : 0};
                    const TextPosition to{b, b < lines ? std::min<Column>(cb, text.Line(b).size()) : 0};
                    if (to < from) {
                        continue;
                    }
                    // The current clear count is passed because TextBetween answers an empty
                    // string for any other.
                    ASSERT_EQ(compactView.TextBetween(from, to, compact.ClearCount()),
                              textView.TextBetween(from, to, text.ClearCount()))
                        << a << ":" << ca << " to " << b << ":" << cb;
                }
            }
        }
    }
    compactView.SelectAll();
    QString expected = ToQString(text.Text());
    // The store ends its lines with CR LF, the copied text with LF alone.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(compactView.SelectedText(), expected);
    EXPECT_TRUE(compactView.SelectedText().contains(QString::fromUtf8("表あ.bin")));
}

}  // namespace
}  // namespace hexpeek

int main(int argc, char** argv)
{
    // Qt reads this when the QApplication is made, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
