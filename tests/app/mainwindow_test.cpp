// The main window at start: controls, captions, fonts, states, tab order, access keys, close.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "guitestsupport.h"

using namespace hexpeek;
using namespace hexpeek::test;

// Builds a fresh window in each test and checks it by two routes: the form's own members and the
// Qt widgets behind them. GiveData takes the place of loading a file and switches on the controls
// that start disabled. Tests that press Tab, access keys or Enter show the window and wait until
// it is active before they touch the focus. Handlers such as OnResize and OnClick are replaced by
// lambdas that count or record, so a test sees how often and in what order they ran.
TEST(MainWindow, StartsInTheStateOfAMissingSettingsFile)
{
    auto form = MakeMainWindow();
    EXPECT_EQ(form->Caption(), "Hexpeek");
    EXPECT_EQ(form->Widget()->windowTitle(), QStringLiteral("Hexpeek"));
    EXPECT_EQ(Application->Title(), "Nibblot");
    EXPECT_EQ((std::vector<int>{form->Left(), form->Top(), form->Width(), form->Height()}),
              (std::vector<int>{0, 0, 450, 250}));
    EXPECT_EQ(form->EnterAction, "Search");
    EXPECT_FALSE(form->LastDir.empty());
    EXPECT_EQ(form->IniFileName.substr(form->IniFileName.size() - 4), ".INI");

    EXPECT_EQ(form->FileData, nullptr);
    EXPECT_EQ(form->FileSize, 0);
    EXPECT_EQ(form->Edit1.Text(), "");
    EXPECT_EQ(form->Memo1.GetTextLen(), 0u);
    EXPECT_EQ(form->Label2.Caption(), "");
    EXPECT_EQ(form->Edit2.Text(), "");
    EXPECT_FALSE(form->Edit2.Visible());

    EXPECT_TRUE(form->BitBtn1.Enabled());
    EXPECT_TRUE(form->Memo1.Enabled());
    for (const TControl* control : {static_cast<TControl*>(&form->Button1), static_cast<TControl*>(&form->Button2),
                                    static_cast<TControl*>(&form->Button3), static_cast<TControl*>(&form->Edit1)}) {
        // These depend on data being present: the tab-order and access-key tests find them usable
        // once GiveData has run.
        EXPECT_FALSE(control->Enabled());
    }
}

TEST(MainWindow, CaptionsAndFontsAreThoseOfTheWindowDescription)
{
    auto form = MakeMainWindow();
    EXPECT_EQ(static_cast<QPushButton*>(form->BitBtn1.Widget())->text(), QStringLiteral("Load(&L)"));
    EXPECT_EQ(static_cast<QPushButton*>(form->Button1.Widget())->text(), QStringLiteral("Srch(&S)"));
    EXPECT_EQ(static_cast<QPushButton*>(form->Button2.Widget())->text(), QStringLiteral("Clear (&C)"));
    EXPECT_EQ(static_cast<QPushButton*>(form->Button3.Widget())->text(), QStringLiteral("Save Log  (&W)"));

    // QFont::family gives the family that was asked for, not the one the system substituted, so
    // these checks hold on a machine without the fonts. pixelSize would be -1 if the size had been
    // set in points.
    const QFont windowFont = form->BitBtn1.Widget()->font();
    EXPECT_EQ(windowFont.family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(windowFont.pixelSize(), 12);
    // The casts give the braced list one element type; without them the range-for could not deduce
    // it from different control classes.
    for (const TControl* fixed : {static_cast<TControl*>(&form->Label2), static_cast<TControl*>(&form->Edit1),
                                  static_cast<TControl*>(&form->Memo1)}) {
        EXPECT_EQ(fixed->Widget()->font().family(), QStringLiteral("IPAGothic"));
        EXPECT_EQ(fixed->Widget()->font().pixelSize(), 13);
    }
}

TEST(MainWindow, LayoutFollowsTheOuterSizeAndKeepsTheMinimum)
{
    struct Case {
        int width, height;  // applied, height first as start-up does
        int finalWidth, finalHeight;
        // The values keep fixed distances from the final outer size: memo width is width - 24,
        // memo height is height - 108, Edit1 width is width - 151, the buttons' left edges are
        // width - 137, - 73 and - 105, and label width is width - 184. For 450x250 that gives 426,
        // 142, 299, 313, 377, 345 and 266.
        int memoWidth, memoHeight, edit1Width, button1Left, button2Left, button3Left, labelWidth;
        // Each setter costs one pass, plus a nested one if its value is under the minimum. For
        // 250x180, height 180 runs a pass that raises it to 210 (2), then width 250 does the same
        // up to 300 (4). For 500x209 only the height needs raising, so 3.
        int resizeEvents;  // passes run, nested ones included
    };
    const Case cases[] = {
        {450, 250, 450, 250, 426, 142, 299, 313, 377, 345, 266, 2},
        {465, 253, 465, 253, 441, 145, 314, 328, 392, 360, 281, 2},  // the design size: Edit1 is 314
        {300, 210, 300, 210, 276, 102, 149, 163, 227, 195, 116, 2},
        {250, 180, 300, 210, 276, 102, 149, 163, 227, 195, 116, 4},
        {500, 209, 500, 210, 476, 102, 349, 363, 427, 395, 316, 3},  // too low only: the height alone changes
        {299, 400, 300, 400, 276, 292, 149, 163, 227, 195, 116, 3},  // too narrow only
        {100, 100, 300, 210, 276, 102, 149, 163, 227, 195, 116, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto form = MakeMainWindow();
        // Start far from every case, so that both setters below make a real change. 450x250 is the
        // size at start, and setting it directly would change nothing. The counter is installed
        // afterwards, so these two calls are not counted.
        form->SetWidth(700);
        form->SetHeight(700);
        int passes = 0;
        form->OnResize = [&](TObject* sender) {
            ++passes;
            // The lambda takes the place of the form's own handler, so it must call FormResize
            // itself or no layout would happen.
            form->FormResize(sender);
        };
        form->SetHeight(c.height);
        form->SetWidth(c.width);
        EXPECT_EQ(std::make_pair(form->Width(), form->Height()), std::make_pair(c.finalWidth, c.finalHeight));
        EXPECT_EQ(
            (std::vector<int>{form->Memo1.Width(), form->Memo1.Height(), form->Edit1.Width(), form->Button1.Left(),
                              form->Button2.Left(), form->Button3.Left(), form->Label2.Width(), form->LabelWidth}),
            (std::vector<int>{c.memoWidth, c.memoHeight, c.edit1Width, c.button1Left, c.button2Left, c.button3Left,
                              c.labelWidth, c.labelWidth}));
        EXPECT_EQ(passes, c.resizeEvents);
        // What the pass never touches.
        EXPECT_EQ((std::vector<int>{form->BitBtn1.Left(), form->BitBtn1.Top(), form->BitBtn1.Width(),
                                    form->Edit2.Left(), form->Edit2.Width(), form->Memo1.Top(), form->Button3.Width()}),
                  (std::vector<int>{8, 8, 57, 184, 121, 72, 89}));
    }
}

TEST(MainWindow, AFrameDraggedBelowTheMinimumInBothDirectionsRunsThreeNestedPasses)
{
    auto form = MakeMainWindow();
    // Qt delivers a resize event at once only to a visible widget; for a hidden one it is held
    // back until the widget is shown.
    form->Show();
    int passes = 0;
    form->OnResize = [&](TObject* sender) {
        ++passes;
        form->FormResize(sender);
    };
    form->Widget()->resize(250, 180);  // one size change from outside, as a drag of the frame
    // Both sizes arrive in one event, so there is one outer pass and one more for each of the two
    // corrections. The layout test reaches 4 with the same numbers because it sets height and
    // width separately.
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(std::make_pair(form->Width(), form->Height()), std::make_pair(300, 210));
    EXPECT_EQ(form->Memo1.Width(), 276);
}

namespace {

/// The focus chain from the window's current focus, `count` Tab presses long.
std::vector<QWidget*> TabChain(int count)
{
    std::vector<QWidget*> chain;
    for (int i = 0; i < count; ++i) {
        // The focus is noted before the key is pressed, so the first entry is where the chain
        // started and the last press moves the focus one control beyond the last entry. Some
        // widget must have the focus on entry.
        chain.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return chain;
}

}  // namespace

TEST(MainWindow, TabOrderPassesOverDisabledControlsAndNeverReachesThePathBox)
{
    auto form = MakeMainWindow();
    form->Show();
    // QApplication::focusWidget is null while none of the program's windows is active, and
    // TabChain sends its keys to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));

    // At start only the log box, the Load button and the log box again can take the focus.
    EXPECT_EQ(TabChain(3), (std::vector<QWidget*>{form->Memo1.Widget(), form->BitBtn1.Widget(), form->Memo1.Widget()}));

    GiveData(*form, {1, 2, 3}, "f");
    // The first chain left the focus on the Load button, so it is put back to the log box to give
    // the second a known start.
    form->Memo1.SetFocus();
    // Six controls and then the first again, which shows that the circle is closed and that Edit2
    // is not in it.
    EXPECT_EQ(TabChain(7), (std::vector<QWidget*>{form->Memo1.Widget(), form->Button3.Widget(), form->BitBtn1.Widget(),
                                                  form->Edit1.Widget(), form->Button1.Widget(), form->Button2.Widget(),
                                                  form->Memo1.Widget()}));
}

TEST(MainWindow, AltAndTheUnderlinedLetterPressEnabledButtons)
{
    auto form = MakeMainWindow();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    std::vector<char> pressed;
    form->BitBtn1.OnClick = [&](TObject*) { pressed.push_back('L'); };
    form->Button1.OnClick = [&](TObject*) { pressed.push_back('S'); };
    form->Button2.OnClick = [&](TObject*) { pressed.push_back('C'); };
    form->Button3.OnClick = [&](TObject*) { pressed.push_back('W'); };

    const Qt::Key keys[] = {Qt::Key_L, Qt::Key_S, Qt::Key_C, Qt::Key_W};
    // A button pressed by its access key animates the press and clicks when the animation ends.
    for (Qt::Key key : keys) {
        QTest::keyClick(form->Widget(), key, Qt::AltModifier);
    }
    // qWait keeps the event loop running, which the timers behind the animated clicks need; a
    // plain sleep would leave the list empty.
    QTest::qWait(300);
    EXPECT_EQ(pressed, std::vector<char>{'L'});  // the other three are disabled at start

    // Data of zero length still counts as loaded: the three buttons become enabled.
    GiveData(*form, {}, "f");
    pressed.clear();
    for (Qt::Key key : keys) {
        QTest::keyClick(form->Widget(), key, Qt::AltModifier);
    }
    QTest::qWait(300);
    // The exact comparison also catches a button that clicks twice or out of turn.
    EXPECT_EQ(pressed, (std::vector<char>{'L', 'S', 'C', 'W'}));
}

// As on a form: Enter presses the button that has the focus, and the space bar still does.
TEST(MainWindow, EnterPressesTheFocusedButton)
{
    auto form = MakeMainWindow();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    // Needed before setFocus, since a disabled button cannot take the focus.
    GiveData(*form, {}, "f");
    std::vector<char> pressed;
    form->Button2.OnClick = [&](TObject*) { pressed.push_back('C'); };
    form->Button3.OnClick = [&](TObject*) { pressed.push_back('W'); };
    QWidget* clear = form->Button2.Widget();
    QWidget* save = form->Button3.Widget();
    clear->setFocus();
    // Return on the main block and Enter on the keypad are different Qt keys, so each is tried and
    // each must add one 'C'.
    QTest::keyClick(clear, Qt::Key_Return);
    QTest::keyClick(clear, Qt::Key_Enter);
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Space);
    QTest::qWait(50);
    EXPECT_EQ(pressed, (std::vector<char>{'C', 'C', 'W'}));
}

// The key box has no length limit of its own: a key of any length is searched whole.
TEST(MainWindow, TheKeyBoxTakesAKeyOfAnyLength)
{
    auto form = MakeMainWindow();
    // Longer than QLineEdit's default maximum of 32767 characters, beyond which setText cuts the
    // text off. A box left at that default would fail both size checks.
    const std::string key(40000, 'A');
    auto* box = static_cast<QLineEdit*>(form->Edit1.Widget());
    box->setText(QString::fromStdString(key));
    EXPECT_EQ(box->text().size(), 40000);
    form->Edit1.SetText(key);
    EXPECT_EQ(form->Edit1.Text().size(), 40000u);
}

TEST(MainWindow, CloseReleasesTheLoadedData)
{
    auto form = MakeMainWindow();
    form->Show();
    GiveData(*form, {1, 2, 3}, "f");
    // Closing hides the window but leaves the form object alive, so its members can still be read
    // below.
    form->Close();
    EXPECT_EQ(form->FileData, nullptr);
    EXPECT_EQ(form->FileSize, 0);
    EXPECT_FALSE(form->Widget()->isVisible());
}
