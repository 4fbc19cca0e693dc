// Clearing the log and saving it: the empty-log message, the save dialog's request, the saved bytes,
// the folder remembered, and saves that fail or go through a symbolic link.
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "cp932.h"
#include "guitestsupport.h"
#include "tfiledialog.h"

#include "asuser.h"
#include "tempdir.h"

using namespace hexpeek;
using namespace hexpeek::test;
namespace fs = std::filesystem;

namespace {

// "4D 5A" occurs twice, at offsets 1 and 4, so a search for it logs two hit lines, while FF and
// FFEE occur nowhere and give a log without hits. Tests that count log lines or bytes depend on
// this content.
const std::vector<std::uint8_t> kData = {0x00, 0x4D, 0x5A, 0x90, 0x4D, 0x5A, 0x00};

/// A window holding kData under `label`.
std::unique_ptr<TForm1> WindowWithData(const std::string& label = "/data/sample.bin")
{
    auto form = MakeMainWindow();
    // The data is put straight into the window with no load, so the label's path need not exist on
    // disk; it only supplies the log's "File:" line. The controls are enabled here too, which the
    // button clicks in the tests rely on.
    GiveData(*form, kData, label);
    return form;
}

// Leaves earlier log text in place, so repeated calls pile up in one log. Tests of the separator
// and of multi-search saves need that.
void Search(TForm1& form, const std::string& key)
{
    form.Edit1.SetText(key);
    form.Button1.Click();
}

/// A window holding kData with "/before" as its last folder and a search of 4D5A in its log: a save
/// that fails must leave both as they are.
std::unique_ptr<TForm1> SearchedWindow()
{
    auto form = WindowWithData();
    form->LastDir = "/before";
    Search(*form, "4D5A");
    return form;
}

/// The names in a folder, hidden ones included, where a temporary file would show.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    // Only direct entries are read, and the set sorts them, so comparisons don't depend on the
    // order the file system returns. A folder that doesn't exist makes the iterator throw, which
    // fails the test.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void ExpectBox(const std::vector<MessageBoxRequest>& boxes, const std::string& text, const std::string& caption,
               unsigned flags)
{
    // The fatal check guards the index below, but it only leaves this helper: the calling test
    // carries on with its remaining expectations. It also fails when a second box follows the
    // right one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text) << cp932::ToUtf8(boxes[0].text);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].flags, flags);
}

const std::string kEmptyLog = cp932::Text("ログにデータがありません。");
const std::string kSaved = cp932::Text("セーブしました(^-^)v");
const std::string kSeparator(58, '-');

}  // namespace

TEST(LogSave, AnEmptyLogIsReportedAndNoDialogIsShown)
{
    // Both cases must end with an empty log, one that was never filled and one that was filled and
    // then cleared, and saving must treat them alike.
    struct Case {
        const char* name;
        std::function<void(TForm1&)> prepare;
    };
    const Case cases[] = {
        {"NothingSearchedYet", [](TForm1&) {}},
        {"ClearedAfterSearches",
         [](TForm1& form) {
             Search(form, "4D5A");
             Search(form, "FF");
             form.Button2.Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // No answer is scripted, so any showing of the dialog is itself reported as a failure,
        // besides the check on the recorded requests.
        ScriptedFileDialog dialog;
        RecordedMessageBoxes boxes;
        auto form = WindowWithData();
        form->LastDir = dir.Path().string();
        c.prepare(*form);
        // Confirms that the preparation really left the log empty; otherwise the click below would
        // test an ordinary save.
        ASSERT_EQ(form->Memo1.GetTextLen(), 0u);

        form->Button3.Click();
        ExpectBox(boxes.boxes, kEmptyLog, "Hexpeek", MB_OK);
        EXPECT_TRUE(dialog.requests.empty());
        EXPECT_EQ(form->LastDir, dir.Path().string());
        EXPECT_TRUE(Listing(dir.Path()).empty());
    }
}

TEST(LogSave, ClearOnAnEmptyLogChangesNothingAndShowsNothing)
{
    RecordedMessageBoxes boxes;
    auto form = WindowWithData();
    form->LastDir = "/somewhere";
    // The data has seven bytes, so no search here could produce 77. Finding it again after the
    // click shows that clearing leaves the last hit alone.
    form->LastHit = 77;
    form->Edit1.SetText("4D");
    form->Button2.Click();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->Memo1.GetTextLen(), 0u);
    EXPECT_EQ(form->LastDir, "/somewhere");
    EXPECT_EQ(form->LastHit, 77);
    EXPECT_EQ(form->Edit1.Text(), "4D");
    ASSERT_NE(form->FileData, nullptr);
    EXPECT_EQ(form->FileSize, static_cast<ByteCount>(kData.size()));
    EXPECT_EQ((std::vector<bool>{form->Button1.Enabled(), form->Button2.Enabled(), form->Button3.Enabled(),
                                 form->Edit1.Enabled()}),
              (std::vector<bool>{true, true, true, true}));
}

TEST(LogSave, AfterAClearTheNextSearchStartsWithoutASeparator)
{
    auto form = WindowWithData();
    Search(*form, "4D5A");
    Search(*form, "4D5A");
    ASSERT_EQ(LogLines(*form).at(6), kSeparator);  // a second search is separated while the log is not empty
    form->Button2.Click();
    Search(*form, "4D5A");
    EXPECT_EQ(LogLines(*form), (std::vector<std::string>{"[SrchStrt]", "File:/data/sample.bin", "Key: 4D5A",
                                                         "  0000001: 4D 5A ", "  0000004: 4D 5A ", "[SrchEnd]"}));
}

TEST(LogSave, TheDialogStartsInLastDirAndOffersTheLastConfirmedName)
{
    TempDir dir;
    fs::create_directory(dir.Path() / "other");
    const std::string first = (dir.Path() / "first.log").string();
    const std::string second = (dir.Path() / "other" / "second").string();
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = WindowWithData();
    form->LastDir = dir.Path().string();
    Search(*form, "4D5A");

    // The answers are used up in this order, one per click: save, cancel, save, cancel. Each
    // request is recorded before its answer is applied, so it shows what was offered, not what was
    // chosen.
    dialog.Choose(first);
    dialog.Cancel();
    dialog.Choose(second);
    dialog.Cancel();
    for (int i = 0; i < 4; ++i) {
        form->Button3.Click();
    }
    // Must stay fatal, since the loop over the expected offers indexes the requests up to 3.
    ASSERT_EQ(dialog.requests.size(), 4u);
    for (const FileDialogRequest& request : dialog.requests) {
        EXPECT_EQ(request.kind, FileDialogRequest::Kind::Save);
        EXPECT_EQ(request.filter, cp932::Text("すべてのファイル(*.*)|*.*"));
        EXPECT_EQ(request.filterIndex, 1);
    }
    // Each showing starts where the last save went; a cancel keeps the name offered.
    const std::vector<std::pair<std::string, std::string>> offered = {
        {dir.Path().string(), ""},
        {dir.Path().string(), first},
        {dir.Path().string(), first},
        {(dir.Path() / "other").string(), second},
    };
    for (std::size_t i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog.requests[i].initialDir, offered[i].first);
        EXPECT_EQ(dialog.requests[i].fileName, offered[i].second);
    }
    // Only the two confirmed showings report a save; the two cancelled ones stay silent.
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST(LogSave, ACancelledDialogWritesNothingAndChangesNothing)
{
    TempDir dir;
    const std::string existing = dir.Write("old.log", "old content\r\n");
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = SearchedWindow();
    const std::string log(form->Memo1.Text());

    dialog.Cancel();
    form->Button3.Click();
    EXPECT_EQ(dialog.requests.size(), 1u);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->LastDir, "/before");
    EXPECT_EQ(form->Memo1.Text(), log);
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"old.log"}));
    EXPECT_EQ(ReadFile(existing), "old content\r\n");
}

TEST(LogSave, TheSavedFileHoldsExactlyTheLogsText)
{
    struct Case {
        const char* name;
        std::string fileName;                 // in the temporary folder
        std::optional<std::string> existing;  // a file already there under that name
        std::string label;                    // the loaded file's path, as the "File:" line carries it
        std::vector<std::string> keys;        // the searches that fill the log
        std::vector<std::uint8_t> data = kData;
        std::size_t atLeast = 0;  // bytes the log must reach for the case to mean what it says
    };
    // The existing contents are chosen to show through if the save did not replace them: 5002
    // bytes are far longer than the new 57-byte log and would leave a tail, and a single NUL would
    // be caught by the search for NUL below. In the large case each of the 200001 hits takes a
    // 16-byte line, which gives about 3.2 million bytes.
    const Case cases[] = {
        {"NewFileOneSearchWithoutMatch", "result.txt", std::nullopt, "/data/sample.bin", {"FFEE"}},
        {"OverALongerFile", "result.txt", std::string(5000, 'x') + "\r\n", "/data/sample.bin", {"FFEE"}},
        {"NameWithoutExtension", "result", std::nullopt, "/data/sample.bin", {"FFEE"}},
        {"JapanesePathInTheLog", "log.txt", std::nullopt, cp932::Text("/データ/表.bin"), {"4D5A?0"}},
        {"SeveralSearchesWithHits", "many.log", std::string(1, '\0'), "f", {"4D5A", "00", "FFEE"}},
        // Over two megabytes: the text reaches the file in several pieces, the last one partial.
        {"ALogOfSeveralMegabytes",
         "big.log",
         std::nullopt,
         "f",
         {"AA"},
         std::vector<std::uint8_t>(200001, 0xAA),
         2 * LogStore::kWriteChunkBytes + 1},
    };
    // Folder, window and recorders are made anew for each case, so neither a remembered name nor
    // an earlier log can leak into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir.Path() / c.fileName;
        if (c.existing) {
            dir.Write(c.fileName, *c.existing);
        }
        ScriptedFileDialog dialog;
        RecordedMessageBoxes boxes;
        auto form = MakeMainWindow();
        GiveData(*form, c.data, c.label);
        for (const std::string& key : c.keys) {
            Search(*form, key);
        }
        const std::string log(form->Memo1.Text());
        // Stops the test if the log is too short to need several pieces, as the large case would
        // otherwise pass without covering them.
        ASSERT_GE(log.size(), c.atLeast);
        dialog.Choose(target.string());
        form->Button3.Click();

        ExpectBox(boxes.boxes, kSaved, "Hexpeek", MB_OK);
        const std::string saved = ReadFile(target);
        EXPECT_EQ(saved, log);
        EXPECT_EQ(saved.size(), form->Memo1.GetTextLen());
        EXPECT_TRUE(saved.ends_with("\r\n"));
        EXPECT_EQ(saved.find('\0'), std::string::npos);
        // The fixed part is 12 bytes for "[SrchStrt]", 7 for "File:", 7 for "Key: " and 11 for
        // "[SrchEnd]", line ends included, which makes 37. With the 16-byte sample path and the
        // key FFEE the file has 57 bytes. Hit lines would break the sum, hence the limit to this
        // key.
        if (c.keys.size() == 1 && c.keys[0] == "FFEE") {
            // Four fixed lines around the path and the key, each with its CR LF.
            EXPECT_EQ(saved.size(), 37 + c.label.size() + c.keys[0].size());
        }
        // Exactly the chosen name: no extension added and no temporary file left beside it.
        EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{c.fileName}));
        EXPECT_EQ(form->LastDir, dir.Path().string());
        EXPECT_EQ(form->Memo1.Text(), log);
    }
}

TEST(LogSave, AFileThatCannotBeCreatedShowsTheCreationErrorAndLeavesNoTrace)
{
    struct Case {
        const char* name;
        std::string relative;  // the name chosen, inside the temporary folder
    };
    const Case cases[] = {
        {"FolderMissing", "missing/out.txt"},
        {"AFolderOfThatName", "sub"},
        {"NameTooLongForATemporaryBeside", std::string(250, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir.Path() / "sub");
        const std::string before = dir.Write("keep.txt", "keep");
        const std::string name = (dir.Path() / c.relative).string();
        ScriptedFileDialog dialog;
        RecordedMessageBoxes boxes;
        auto form = SearchedWindow();
        const std::string log(form->Memo1.Text());

        dialog.Choose(name);
        form->Button3.Click();
        ExpectBox(boxes.boxes, cp932::Text("ファイル ") + name + cp932::Text(" を作成できません."), "Nibblot",
                  MB_OK | MB_ICONERROR);
        EXPECT_EQ(form->LastDir, "/before");
        EXPECT_EQ(form->Memo1.Text(), log);
        EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"keep.txt", "sub"}));
        EXPECT_TRUE(Listing(dir.Path() / "sub").empty());
        EXPECT_EQ(ReadFile(before), "keep");
    }
}

// A folder name with line breaks would reach the settings file as the last folder and write lines of
// its own there: the save refuses it as a name it cannot create, and the last folder stays.
TEST(LogSave, ANameWithALineBreakIsRefusedAndNeverBecomesTheLastFolder)
{
    TempDir dir;
    const fs::path folder = dir.Path() / "inj\n[Hidden]\nEnterAction=Clear+Search";
    fs::create_directory(folder);
    const std::string name = (folder / "out.txt").string();
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = SearchedWindow();
    dialog.Choose(name);
    form->Button3.Click();
    ExpectBox(boxes.boxes, cp932::Text("ファイル ") + name + cp932::Text(" を作成できません."), "Nibblot",
              MB_OK | MB_ICONERROR);
    EXPECT_EQ(form->LastDir, "/before");
    EXPECT_TRUE(Listing(folder).empty());
}

// A link another user planted in a shared folder is not followed, and the box says that is why:
// no permission the user could change would explain it.
TEST(LogSave, APlantedLinkIsRefusedAndTheBoxSaysWhy)
{
    if (!CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to plant a link as user nobody; the CI run has it, so it runs there";
    }
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    fs::create_directory(dir.Path() / "shared");
    chmod((dir.Path() / "shared").c_str(), 01777);
    const std::string secret = dir.Write("secret.txt", "root's own");
    const std::string name = (dir.Path() / "shared" / "log.txt").string();
    ASSERT_EQ(RunAsNobody([&] { return symlink(secret.c_str(), name.c_str()) == 0 ? 0 : 1; }), 0);
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = WindowWithData();
    Search(*form, "4D5A");
    dialog.Choose(name);
    form->Button3.Click();
    ExpectBox(boxes.boxes,
              cp932::Text("ファイル ") + name +
                  cp932::Text(" を作成できません (共有フォルダーにある他のユーザーのリンクはたどりません)"),
              "Nibblot", MB_OK | MB_ICONERROR);
    EXPECT_EQ(ReadFile(secret), "root's own");
}

TEST(LogSave, SavingOntoASymbolicLinkReplacesTheFileItPointsToAndKeepsItsMode)
{
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    const fs::path target = dir.Path() / "real" / "target.log";
    dir.Write("real/target.log", std::string(3000, 'o'));
    // Set explicitly so that the umask plays no part. 0640 differs from the 0644 a new file
    // commonly gets and from the 0600 of a typical temporary file, so a replacement that forgot to
    // carry the mode over would be noticed.
    fs::permissions(target, fs::perms(0640), fs::perm_options::replace);
    const fs::path link = dir.Path() / "link.log";
    // The link text is relative and resolves from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real/target.log", link);

    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = WindowWithData();
    Search(*form, "4D5A");
    dialog.Choose(link.string());
    form->Button3.Click();

    ExpectBox(boxes.boxes, kSaved, "Hexpeek", MB_OK);
    // Renaming a finished file over the link would turn it into a regular file and leave the real
    // target with its old content; these three checks together rule that out.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real/target.log"));
    EXPECT_EQ(ReadFile(target), std::string(form->Memo1.Text()));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.Path() / "real"), (std::set<std::string>{"target.log"}));
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"link.log", "real"}));
    // The folder remembered is the one of the name chosen, not the one the link leads to.
    EXPECT_EQ(form->LastDir, dir.Path().string());
}

TEST(LogSave, AJapaneseNameIsSavedUnderItsSystemNameAndItsFolderRemembered)
{
    TempDir dir;
    fs::create_directory(dir.Path() / u8"表");
    // The window's strings are CP932 while the names on disk are UTF-8, so the same folder is
    // spelled both ways in this test. 表 is 95 5C in CP932: its second byte equals a backslash, so
    // code that cuts paths byte by byte at backslashes would split the name.
    const std::string folder = cp932::FromUtf8(dir.Path().string()).value() + cp932::Text("/表");
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = WindowWithData(cp932::Text("/データ/表.bin"));
    Search(*form, "4D5A");
    dialog.Choose(folder + cp932::Text("/ログ"));
    form->Button3.Click();

    ExpectBox(boxes.boxes, kSaved, "Hexpeek", MB_OK);
    EXPECT_EQ(ReadFile(dir.Path() / u8"表" / u8"ログ"), std::string(form->Memo1.Text()));
    // The listing gives the raw bytes from the disk, so this comparison fails if the CP932
    // spelling was used for the file name.
    EXPECT_EQ(Listing(dir.Path() / u8"表"), (std::set<std::string>{reinterpret_cast<const char*>(u8"ログ")}));
    // The remembered folder is expected in CP932, the form in which the dialog gave it, not in the
    // UTF-8 of the disk.
    EXPECT_EQ(form->LastDir, folder);
}
