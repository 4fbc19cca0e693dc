// Searching from the window: the Enter keys, the Search button, "Clear+Search" and invalid keys.
#include <QLineEdit>

#include "cp932.h"
#include "guitestsupport.h"

using namespace hexpeek;
using namespace hexpeek::test;

namespace {

// Drives searches through key events and button clicks, then compares the log line by line. The
// usual order is GiveData, then TypeKey, then Enter or Button1, because the key box is disabled
// until data is present. Message boxes are recorded where a warning is expected or must not
// appear. In this sample 4D 5A stands at offsets 1, 5 and 9, followed by 90, 50 and 00, so
// "4d5a?0" matches all three, the last one ending on the final byte.
const std::vector<std::uint8_t> kSample = {0x00, 0x4D, 0x5A, 0x90, 0x00, 0x4D, 0x5A, 0x50, 0xFF, 0x4D, 0x5A, 0x00};

/// Types `key` into the key box as a user would, replacing what it held.
void TypeKey(TForm1& form, const QString& key)
{
    auto* edit = static_cast<QLineEdit*>(form.Edit1.Widget());
    // Selecting everything first lets one Delete empty the box, whatever its length; otherwise the
    // new key would be added to the old one.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, key);
}

const std::string kSeparator(58, '-');

}  // namespace

TEST(SearchWindow, EveryEnterKeySearchesAndTheFirstSearchHasNoSeparator)
{
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    GiveData(*form, kSample, "/data/sample.bin");
    TypeKey(*form, QStringLiteral("4d5a?0"));

    const std::pair<Qt::Key, Qt::KeyboardModifiers> enters[] = {{Qt::Key_Return, Qt::NoModifier},
                                                                {Qt::Key_Enter, Qt::KeypadModifier},
                                                                {Qt::Key_Return, Qt::ShiftModifier},
                                                                {Qt::Key_Return, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : enters) {
        QTest::keyClick(form->Edit1.Widget(), key, modifiers);
    }
    const std::vector<std::string> block = {
        "[SrchStrt]",           "File:/data/sample.bin", "Key: 4d5a?0", "  0000001: 4D 5A 90 ",
        "  0000005: 4D 5A 50 ", "  0000009: 4D 5A 00 ",  "[SrchEnd]"};
    std::vector<std::string> expected = block;
    // The separator comes before each later block, so four searches give 4 * 7 + 3 = 31 lines.
    for (int i = 1; i < 4; ++i) {
        expected.push_back(kSeparator);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(LogLines(*form), expected);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->LastHit, 9);
}

TEST(SearchWindow, ClearAndSearchEmptiesTheLogUnderEnterButNotUnderTheButton)
{
    auto form = MakeMainWindow();
    form->EnterAction = "Clear+Search";
    GiveData(*form, {0xAA, 0xAA, 0xAA}, "f");
    TypeKey(*form, QStringLiteral("AAAA"));

    form->Button1.Click();
    form->Button1.Click();
    // Matches may overlap: AA AA is found at 0 and at 1 in three bytes. Each block thus has three
    // heading lines, two hits and an end line, and the second click adds a separator before its
    // own.
    EXPECT_EQ(LogLines(*form).size(), 6u + 1u + 6u);

    QTest::keyClick(form->Edit1.Widget(), Qt::Key_Return);
    EXPECT_EQ(LogLines(*form), (std::vector<std::string>{"[SrchStrt]", "File:f", "Key: AAAA", "  0000000: AA AA ",
                                                         "  0000001: AA AA ", "[SrchEnd]"}));
}

TEST(SearchWindow, AnInvalidKeyShowsTheWarningAndLeavesTheLogAlone)
{
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    form->EnterAction = "Clear+Search";
    GiveData(*form, kSample, "f");
    TypeKey(*form, QStringLiteral("4D"));
    // A valid search first, so the log has content that a clear made before the key check would
    // visibly destroy.
    form->Button1.Click();
    const auto before = LogLines(*form);
    // A value no search of this 12-byte sample can produce, so any write to LastHit shows.
    form->LastHit = 1234;

    // A blank, a 0x prefix, full-width digits, and a character that code page 932 lacks, which must
    // never become the wildcard "?".
    for (const QString& key : {QStringLiteral("4D 5A"), QStringLiteral("0x4D"), QStringLiteral("４Ｄ"),
                               QStringLiteral("4D€"), QString::fromUtf8("\xF0\x9F\x98\x80")}) {
        SCOPED_TRACE(key.toStdString());
        boxes.boxes.clear();
        TypeKey(*form, key);
        QTest::keyClick(form->Edit1.Widget(), Qt::Key_Return);
        // ASSERT rather than EXPECT, since the lines below index the first box and must not run
        // without one.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, cp932::Text("検索データに誤りがあります。"));
        EXPECT_EQ(boxes.boxes[0].caption, cp932::Text("警告"));
        EXPECT_EQ(boxes.boxes[0].flags, MB_OK);
        EXPECT_EQ(LogLines(*form), before);
        EXPECT_EQ(form->LastHit, 1234);
    }
}

TEST(SearchWindow, AnEmptyKeyDoesNothingAtAll)
{
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    GiveData(*form, kSample, "f");
    // Both routes are tried on an untouched key box: unlike an invalid key, an empty one brings no
    // warning.
    form->Button1.Click();
    QTest::keyClick(form->Edit1.Widget(), Qt::Key_Return);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->Memo1.GetTextLen(), 0u);
}

TEST(SearchWindow, OtherKeysInTheKeyBoxDoNotSearch)
{
    auto form = MakeMainWindow();
    GiveData(*form, kSample, "f");
    TypeKey(*form, QStringLiteral("4D"));
    QTest::keyClick(form->Edit1.Widget(), Qt::Key_Escape);
    QTest::keyClick(form->Edit1.Widget(), Qt::Key_Tab);
    EXPECT_EQ(form->Memo1.GetTextLen(), 0u);
    // Escape must not empty the box, and Tab must not put a character into it.
    EXPECT_EQ(form->Edit1.Text(), "4D");
}
