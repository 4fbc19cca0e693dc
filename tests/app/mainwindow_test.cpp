// The main window at start: controls, captions, fonts, states, tab order, access keys, close.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "guitestsupport.h"

using namespace hexpeek;
using namespace hexpeek::test;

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

    const QFont windowFont = form->BitBtn1.Widget()->font();
    EXPECT_EQ(windowFont.family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(windowFont.pixelSize(), 12);
    for (const TControl* fixed : {static_cast<TControl*>(&form->Label2), static_cast<TControl*>(&form->Edit1),
                                  static_cast<TControl*>(&form->Memo1)}) {
        EXPECT_EQ(fixed->Widget()->font().family(), QStringLiteral("IPAGothic"));
        EXPECT_EQ(fixed->Widget()->font().pixelSize(), 13);
    }
}

TEST(MainWindow, LayoutAtTheDefaultSize)
{
    auto form = MakeMainWindow();
    EXPECT_EQ(form->Memo1.Width(), 426);
    EXPECT_EQ(form->Memo1.Height(), 142);
    EXPECT_EQ(form->Edit1.Width(), 299);
    EXPECT_EQ(form->Button1.Left(), 313);
    EXPECT_EQ(form->Button2.Left(), 377);
    EXPECT_EQ(form->Button3.Left(), 345);
    EXPECT_EQ(form->Label2.Width(), 266);
    EXPECT_EQ(form->LabelWidth, 266);
}

namespace {

/// The focus chain from the window's current focus, `count` Tab presses long.
std::vector<QWidget*> TabChain(TForm1& form, int count)
{
    std::vector<QWidget*> chain;
    for (int i = 0; i < count; ++i) {
        chain.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    (void)form;
    return chain;
}

}  // namespace

TEST(MainWindow, TabOrderPassesOverDisabledControlsAndNeverReachesThePathBox)
{
    auto form = MakeMainWindow();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));

    // At start only the log box, the Load button and the log box again can take the focus.
    EXPECT_EQ(TabChain(*form, 3),
              (std::vector<QWidget*>{form->Memo1.Widget(), form->BitBtn1.Widget(), form->Memo1.Widget()}));

    GiveData(*form, {1, 2, 3}, "f");
    form->Memo1.SetFocus();
    EXPECT_EQ(TabChain(*form, 7),
              (std::vector<QWidget*>{form->Memo1.Widget(), form->Button3.Widget(), form->BitBtn1.Widget(),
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
    QTest::qWait(300);
    EXPECT_EQ(pressed, std::vector<char>{'L'});  // the other three are disabled at start

    GiveData(*form, {}, "f");
    pressed.clear();
    for (Qt::Key key : keys) {
        QTest::keyClick(form->Widget(), key, Qt::AltModifier);
    }
    QTest::qWait(300);
    EXPECT_EQ(pressed, (std::vector<char>{'L', 'S', 'C', 'W'}));
}

TEST(MainWindow, CloseReleasesTheLoadedData)
{
    auto form = MakeMainWindow();
    form->Show();
    GiveData(*form, {1, 2, 3}, "f");
    form->Close();
    EXPECT_EQ(form->FileData, nullptr);
    EXPECT_EQ(form->FileSize, 0);
    EXPECT_FALSE(form->Widget()->isVisible());
}
