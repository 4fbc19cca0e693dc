// Loading a file into the main window: the open dialog, the path box fed by drops, the file check,
// failures past the check, and the state of the window after each outcome.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "cp932.h"
#include "guitestsupport.h"
#include "qttext.h"
#include "tfiledialog.h"

#include "tempdir.h"

using namespace hexpeek;
using namespace hexpeek::test;
using namespace std::string_literals;

namespace {

std::string LoadedBytes(const TForm1& form)
{
    if (!form.FileData) {
        return "<none>";
    }
    return std::string(reinterpret_cast<const char*>(form.FileData->Data()), static_cast<std::size_t>(form.FileSize));
}

std::vector<bool> SearchControls(const TForm1& form)
{
    return {form.Button1.Enabled(), form.Button2.Enabled(), form.Button3.Enabled(), form.Edit1.Enabled()};
}

const std::vector<bool> kAllEnabled = {true, true, true, true};
const std::vector<bool> kAllDisabled = {false, false, false, false};

std::string Refusal(const std::string& name, const char* reason)
{
    return cp932::Text("ファイル ") + name + cp932::Text(reason);
}
constexpr const char* kUnreadable = "がよめません(T_T)";
constexpr const char* kOutOfMemory = "メモリが足りません";

void ExpectCheckRefusal(const std::vector<MessageBoxRequest>& boxes, const std::string& text)
{
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, cp932::Text("練習プログラム"));
    EXPECT_EQ(boxes[0].flags, MB_OK);
}

/// The default error display: the application title as caption, the error icon, the "." rule applied.
void ExpectErrorDisplay(const std::vector<MessageBoxRequest>& boxes, const std::string& naming)
{
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Nibblot");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
    ASSERT_FALSE(boxes[0].text.empty());
    EXPECT_EQ(boxes[0].text.back(), '.') << cp932::ToUtf8(boxes[0].text);
    EXPECT_NE(boxes[0].text.find(naming), std::string::npos) << cp932::ToUtf8(boxes[0].text);
}

/// A search for `key` on the window as it stands, giving the log it leaves.
std::vector<std::string> Search(TForm1& form, const std::string& key)
{
    form.Memo1.Lines().Clear();
    form.Edit1.SetText(key);
    form.Button1Click(&form.Button1);
    return LogLines(form);
}

/// A name long enough that the label, fitting itself to it, would come out wider than the layout's width.
const std::string kLongName = std::string(70, 'n') + ".bin";

// ---------------------------------------------------------------------------------------------------
// The path-box route, by a drop and by writing the pending path, from a window that holds a file.

enum class Outcome {
    Loaded,   ///< the new file is loaded and shown
    Refused,  ///< the check refused it with a message; the previous file stays
    Failed,   ///< it passed the check and the read failed: default error display, nothing loaded
};

enum class Route {
    Drop,
    PathBox
};

const std::string kNamesPath = "names the path";

struct PendingCase {
    const char* name;
    /// Prepares the folder and gives the path to hand over.
    std::function<std::string(const TempDir&)> make;
    Outcome outcome;
    /// Loaded: the bytes. Refused: the reason. Failed: kNamesPath when the error must name the path.
    std::string expected;
};

const PendingCase kPendingCases[] = {
    {"PlainFile", [](const TempDir& d) { return d.Write(kLongName, "\x4D\x5A\x00\xFF"s); }, Outcome::Loaded,
     "\x4D\x5A\x00\xFF"s},
    {"ZeroByteFile", [](const TempDir& d) { return d.Write("empty.bin", ""); }, Outcome::Loaded, ""},
    {"MissingFile", [](const TempDir& d) { return (d.Path() / "missing.bin").string(); }, Outcome::Refused,
     kUnreadable},
    // The mark of an unrepresentable character must neither act as a wildcard nor reach the disk raw.
    {"UnrepresentableCharacter",
     [](const TempDir& d) {
         d.Write("a_.bin", "wildcard");
         d.Write("a\xFF.bin", "raw byte");
         return (d.Path() / "a\xFF.bin").string();
     },
     Outcome::Refused, kUnreadable},
    // A line break in the name would split the log's "File:" line and could forge a hit line after it.
    {"ControlCharacterInTheName",
     [](const TempDir& d) { return d.Write("x.bin\r\n  0000000: 4D 5A \r\n[SrchEnd]", "\x4D\x5A"s); }, Outcome::Refused,
     kUnreadable},
    {"WildcardMatchingTwoSmallFiles",
     [](const TempDir& d) {
         d.Write("a.bin", "aa");
         d.Write("b.bin", "bbb");
         return (d.Path() / "*.bin").string();
     },
     Outcome::Failed, kNamesPath},
    {"Folder",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.Path() / "sub");
         return (d.Path() / "sub").string();
     },
     Outcome::Failed, kNamesPath},
    // Passes the check, which refuses no size, but is larger than any machine's memory and swap: out
    // of memory at once, before a byte is read. (A file that fits loads at any size: see below.)
    {"LargerThanMemory", [](const TempDir& d) { return d.Sparse("huge.bin", std::uintmax_t{1} << 40); },
     Outcome::Failed, kOutOfMemory},
};

void PrintTo(const PendingCase& c, std::ostream* out) { *out << c.name; }

class LoadingPending : public testing::TestWithParam<std::tuple<PendingCase, Route>> {};

TEST_P(LoadingPending, OutcomeAndStateAfterwards)
{
    const auto& [c, route] = GetParam();
    TempDir dir;
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();

    // A real earlier load, so that "unchanged" and "released" can be told apart.
    const std::string previous = dir.Write("previous.bin", "\xAB\xCD"s);
    form->Edit2.SetText(previous);
    ASSERT_EQ(LoadedBytes(*form), "\xAB\xCD"s);
    ASSERT_TRUE(boxes.boxes.empty());
    const std::string lastDir = form->LastDir;

    const std::string path = c.make(dir);
    if (route == Route::Drop) {
        form->FilesDropped({path});
    } else {
        form->Edit2.SetText(path);
    }

    EXPECT_EQ(form->Edit2.Text(), "");
    EXPECT_EQ(form->LastDir, lastDir);  // the path-box route never moves the dialog's folder
    switch (c.outcome) {
    case Outcome::Loaded:
        EXPECT_TRUE(boxes.boxes.empty());
        ASSERT_NE(form->FileData, nullptr);
        EXPECT_EQ(LoadedBytes(*form), c.expected);
        EXPECT_EQ(form->FileSize, static_cast<std::int64_t>(c.expected.size()));
        EXPECT_EQ(form->Label2.Caption(), path);
        EXPECT_EQ(form->Label2.Width(), form->LabelWidth);
        EXPECT_EQ(SearchControls(*form), kAllEnabled);
        break;
    case Outcome::Refused:
        ExpectCheckRefusal(boxes.boxes, Refusal(path, c.expected.c_str()));
        EXPECT_EQ(LoadedBytes(*form), "\xAB\xCD"s);
        EXPECT_EQ(form->Label2.Caption(), previous);
        EXPECT_EQ(SearchControls(*form), kAllEnabled);
        EXPECT_EQ(Search(*form, "CD"), (std::vector<std::string>{"[SrchStrt]", "File:" + previous, "Key: CD",
                                                                 "  0000001: CD ", "[SrchEnd]"}));
        break;
    case Outcome::Failed:
        ExpectErrorDisplay(boxes.boxes, c.expected == kNamesPath ? path : cp932::Text(c.expected.c_str()));
        EXPECT_EQ(form->FileData, nullptr);
        EXPECT_EQ(form->FileSize, 0);
        EXPECT_EQ(form->Label2.Caption(), "");
        EXPECT_FALSE(form->Button1.Enabled());
        EXPECT_FALSE(form->Button2.Enabled());
        EXPECT_FALSE(form->Edit1.Enabled());
        break;
    }

    // With the path box emptied, the Load button asks the dialog again.
    dialog.Cancel();
    form->BitBtn1.Click();
    EXPECT_EQ(dialog.requests.size(), 1u);

    // Whatever happened, a real file dropped next loads normally.
    boxes.boxes.clear();
    const std::string next = dir.Write("next.bin", "next");
    form->FilesDropped({next});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LoadedBytes(*form), "next");
    EXPECT_EQ(form->Label2.Caption(), next);
    EXPECT_EQ(SearchControls(*form), kAllEnabled);
}

INSTANTIATE_TEST_SUITE_P(Loading, LoadingPending,
                         testing::Combine(testing::ValuesIn(kPendingCases),
                                          testing::Values(Route::Drop, Route::PathBox)),
                         [](const testing::TestParamInfo<LoadingPending::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Route::Drop ? "_Dropped" : "_PathBox");
                         });

// ---------------------------------------------------------------------------------------------------
// The dialog route.

enum class Answer {
    Cancel,
    Missing,
    Existing
};

struct DialogCase {
    const char* name;
    bool loadedBefore;
    Answer answer;
};

const DialogCase kDialogCases[] = {
    {"CancelledWithNothingLoaded", false, Answer::Cancel},      {"CancelledWithAFileLoaded", true, Answer::Cancel},
    {"MissingNameWithNothingLoaded", false, Answer::Missing},   {"MissingNameWithAFileLoaded", true, Answer::Missing},
    {"ExistingFileWithNothingLoaded", false, Answer::Existing}, {"ExistingFileWithAFileLoaded", true, Answer::Existing},
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class LoadingDialog : public testing::TestWithParam<DialogCase> {};

TEST_P(LoadingDialog, OutcomeAndStateAfterwards)
{
    const DialogCase& c = GetParam();
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "chosen");
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::string startDir = form->LastDir;

    const std::string previous = dir.Write("previous.bin", "\xAB\xCD"s);
    if (c.loadedBefore) {
        form->FilesDropped({previous});
        ASSERT_EQ(LoadedBytes(*form), "\xAB\xCD"s);
    }
    ASSERT_EQ(form->LastDir, startDir);  // a drop leaves the dialog's folder alone
    const std::vector<bool> controlsBefore = SearchControls(*form);
    const std::string labelBefore = form->Label2.Caption();

    const std::string missing = (dir.Path() / "chosen" / "typed.bin").string();
    const std::string existing = dir.Write("chosen/" + kLongName, "hello");
    switch (c.answer) {
    case Answer::Cancel:
        dialog.Cancel();
        break;
    case Answer::Missing:
        dialog.Choose(missing);
        break;
    case Answer::Existing:
        dialog.Choose(existing);
        break;
    }
    form->BitBtn1.Click();

    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(dialog.requests[0].initialDir, startDir);
    EXPECT_EQ(dialog.requests[0].filter, cp932::Text("テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*"));
    EXPECT_EQ(dialog.requests[0].filterIndex, 2);

    switch (c.answer) {
    case Answer::Cancel:
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(LoadedBytes(*form), c.loadedBefore ? "\xAB\xCD"s : "<none>");
        EXPECT_EQ(form->Label2.Caption(), labelBefore);
        EXPECT_EQ(SearchControls(*form), controlsBefore);
        EXPECT_EQ(SearchControls(*form), c.loadedBefore ? kAllEnabled : kAllDisabled);
        EXPECT_EQ(form->LastDir, startDir);
        break;
    case Answer::Missing:
        ExpectCheckRefusal(boxes.boxes, Refusal(missing, kUnreadable));
        // The earlier data is kept in memory but no longer offered for searching.
        EXPECT_EQ(LoadedBytes(*form), c.loadedBefore ? "\xAB\xCD"s : "<none>");
        EXPECT_EQ(form->Label2.Caption(), "");
        EXPECT_EQ(SearchControls(*form), (std::vector<bool>{false, false, controlsBefore[2], false}));
        EXPECT_EQ(form->LastDir, startDir);
        break;
    case Answer::Existing:
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(LoadedBytes(*form), "hello");
        EXPECT_EQ(form->Label2.Caption(), existing);
        EXPECT_EQ(form->Label2.Width(), form->LabelWidth);
        EXPECT_EQ(SearchControls(*form), kAllEnabled);
        EXPECT_EQ(form->LastDir, (dir.Path() / "chosen").string());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Loading, LoadingDialog, testing::ValuesIn(kDialogCases),
                         [](const testing::TestParamInfo<DialogCase>& param) { return std::string(param.param.name); });

TEST(Loading, CancellingAfterARefusalInTheDialogKeepsTheSearchControlsDisabled)
{
    TempDir dir;
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    form->FilesDropped({dir.Write("previous.bin", "xy")});
    ASSERT_EQ(SearchControls(*form), kAllEnabled);

    dialog.Choose((dir.Path() / "missing.bin").string());
    dialog.Cancel();
    form->BitBtn1.Click();
    form->BitBtn1.Click();

    EXPECT_EQ(dialog.requests.size(), 2u);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(form->Label2.Caption(), "");
    EXPECT_EQ(SearchControls(*form), (std::vector<bool>{false, false, true, false}));
}

TEST(Loading, TheDialogOffersTheLastConfirmedFilterAndNameAndStartsInTheChosenFolder)
{
    TempDir dir;
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::string first = dir.Write("first.txt", "1");
    std::filesystem::create_directory(dir.Path() / "other");
    const std::string second = dir.Write("other/second.bin", "2");

    dialog.Choose(first, 1);
    dialog.Cancel();  // a cancelled showing changes neither the filter nor the name
    dialog.Choose(second, 2);
    dialog.Cancel();
    for (int i = 0; i < 4; ++i) {
        form->BitBtn1.Click();
    }

    ASSERT_EQ(dialog.requests.size(), 4u);
    EXPECT_EQ(dialog.requests[0].fileName, "");
    EXPECT_EQ(dialog.requests[0].filterIndex, 2);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(dialog.requests[i].fileName, first) << i;
        EXPECT_EQ(dialog.requests[i].filterIndex, 1) << i;
        EXPECT_EQ(dialog.requests[i].initialDir, dir.Path().string()) << i;
    }
    EXPECT_EQ(dialog.requests[3].fileName, second);
    EXPECT_EQ(dialog.requests[3].filterIndex, 2);
    EXPECT_EQ(dialog.requests[3].initialDir, (dir.Path() / "other").string());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LoadedBytes(*form), "2");
}

// ---------------------------------------------------------------------------------------------------
// Drops.

TEST(Loading, ADropOfSeveralFilesLoadsOnlyTheFirst)
{
    TempDir dir;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::string a = dir.Write("a.bin", "first");
    const std::string b = dir.Write("b.bin", "second");
    const std::string c = (dir.Path() / "missing.bin").string();  // would show a message if it were looked at

    form->FilesDropped({a, b, c});

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LoadedBytes(*form), "first");
    EXPECT_EQ(form->Label2.Caption(), a);
    EXPECT_EQ(form->Edit2.Text(), "");
}

TEST(Loading, DroppingTheLoadedFileAgainReadsItAgain)
{
    TempDir dir;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::string path = dir.Write("data.bin", "old");
    form->FilesDropped({path});
    ASSERT_EQ(LoadedBytes(*form), "old");

    dir.Write("data.bin", "newer");
    form->FilesDropped({path});

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LoadedBytes(*form), "newer");
    EXPECT_EQ(form->FileSize, 5);
    EXPECT_EQ(form->Label2.Caption(), path);
}

TEST(Loading, TheFileLabelShowsTheWholePathAsItsHintAsPlainText)
{
    TempDir dir;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::string path = dir.Write(kLongName + "<b>bold<i>", "x");
    form->FilesDropped({path});
    ASSERT_EQ(form->Label2.Caption(), path);
    EXPECT_EQ(form->Label2.Hint(), path);
    const QString tip = form->Label2.Widget()->toolTip();
    EXPECT_TRUE(tip.contains(QString::fromStdString(kLongName + "&lt;b&gt;bold&lt;i&gt;"))) << tip.toStdString();

    // A refusal in the dialog empties the label, and its hint with it.
    form->Edit2.SetText(dir.Path().string() + "/missing.bin");
    EXPECT_EQ(form->Label2.Hint(), path) << "a refused pending path keeps the loaded file";
    SetFileDialogHandler([&](FileDialogRequest& request) {
        request.fileName = dir.Path().string() + "/missing.bin";
        return true;
    });
    form->BitBtn1Click(&form->BitBtn1);
    SetFileDialogHandler({});
    EXPECT_EQ(form->Label2.Caption(), "");
    EXPECT_EQ(form->Label2.Hint(), "");
    EXPECT_TRUE(form->Label2.Widget()->toolTip().isEmpty());
}

// ---------------------------------------------------------------------------------------------------

TEST(Loading, AZeroByteFileGivesABufferAndASearchThatFindsNothing)
{
    TempDir dir;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::string path = dir.Write("empty.bin", "");
    form->FilesDropped({path});

    ASSERT_NE(form->FileData, nullptr);
    EXPECT_EQ(form->FileSize, 0);
    EXPECT_EQ(SearchControls(*form), kAllEnabled);
    EXPECT_EQ(Search(*form, "00"), (std::vector<std::string>{"[SrchStrt]", "File:" + path, "Key: 00", "[SrchEnd]"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

// A file past 4 GiB loads whole and is searched whole: a hit past FFFFFFFF gets a ninth digit, as
// hexpeek-find writes it, and a hit below keeps the seven digits of every log of a smaller file.
TEST(Loading, AFilePastFourGigabytesLoadsAndItsHitsThereGetMoreDigits)
{
    TempDir dir;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    const std::uint64_t past = (std::uint64_t{1} << 32) + 0x10;
    const std::string path = dir.Sparse("past4g.bin", past + 0x1000);
    {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const std::uint64_t at : {std::uint64_t{0x10}, std::uint64_t{0x7FFFFFFE}, past}) {
            out.seekp(static_cast<std::streamoff>(at));
            out.write("\x4D\x5A\x90\x00", 4);
        }
    }
    form->FilesDropped({path});
    ASSERT_TRUE(boxes.boxes.empty());
    ASSERT_NE(form->FileData, nullptr);
    EXPECT_EQ(form->FileSize, static_cast<std::int64_t>(past + 0x1000));
    EXPECT_EQ(Search(*form, "4D5A9000"),
              (std::vector<std::string>{"[SrchStrt]", "File:" + path, "Key: 4D5A9000", "  0000010: 4D 5A 90 00 ",
                                        "  7FFFFFFE: 4D 5A 90 00 ", "  100000010: 4D 5A 90 00 ", "[SrchEnd]"}));
    EXPECT_EQ(form->LastHit, static_cast<std::int64_t>(past));
}

TEST(Loading, TheRealOpenDialogStartsInTheLastFolderWithAllFilesAndKeepsTheChosenFilterAndName)
{
    TempDir dir;
    RecordedMessageBoxes boxes;
    const FileDialogHandler previousHandler = SetFileDialogHandler({});
    auto form = MakeMainWindow();
    form->LastDir = dir.Path().string();
    const std::string path = dir.Write("typed.txt", "\x01\x02\x03"s);

    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (fileDialog == nullptr) {
            return;
        }
        poll.stop();
        seen = true;
        EXPECT_EQ(fileDialog->directory().absolutePath(), ToQString(form->LastDir));
        const QStringList filters = fileDialog->nameFilters();
        EXPECT_EQ(filters.size(), 2);
        // With the filter details hidden the dialog names its selection by the description alone.
        EXPECT_TRUE(fileDialog->selectedNameFilter().startsWith(QStringLiteral("すべてのファイル(*.*)")))
            << fileDialog->selectedNameFilter().toStdString();
        if (filters.size() == 2) {
            EXPECT_TRUE(filters[1].startsWith(QStringLiteral("すべてのファイル(*.*)"))) << filters[1].toStdString();
            // The user switches to the text files, which the next opening must offer again.
            fileDialog->selectNameFilter(filters[0]);
        }
        auto* nameEdit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameEdit == nullptr) {
            ADD_FAILURE() << "no name box in the dialog";
            fileDialog->reject();
            return;
        }
        nameEdit->setText(ToQString(path));
        static_cast<QDialog*>(fileDialog)->accept();
    });
    poll.start();
    form->BitBtn1.Click();
    poll.stop();
    SetFileDialogHandler(previousHandler);

    EXPECT_TRUE(seen);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LoadedBytes(*form), "\x01\x02\x03"s);
    EXPECT_EQ(form->Label2.Caption(), path);
    EXPECT_EQ(form->LastDir, dir.Path().string());
    EXPECT_EQ(form->OpenDialog1.FileName, path);
    EXPECT_EQ(form->OpenDialog1.FilterIndex, 1);
}

}  // namespace
