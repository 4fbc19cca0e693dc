// File dialogs when the process has few file descriptors left: the error box instead of a dialog that
// could never be painted, a window that still closes, and with enough of them the usual save and load.
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "cp932.h"
#include "filesizelimit.h"
#include "guitestsupport.h"
#include "tempdir.h"

using namespace hexpeek;
using namespace hexpeek::test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own checks take a pipe now and then (to test whether memory can be read): left to
// them, or they report faults that are not there. The counts below stay short of a dialog's six.
constexpr int kSanitizerSpare = 4;
#else
constexpr int kSanitizerSpare = 0;
#endif

/// In a child: lowers the descriptor limit and fills the table, then frees exactly `count`.
void LeaveFreeDescriptors(int count)
{
    count += kSanitizerSpare;
    const rlimit limit{128, 128};
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> held;
    for (int fd = eventfd(0, EFD_CLOEXEC); fd >= 0; fd = eventfd(0, EFD_CLOEXEC)) {
        held.push_back(fd);
    }
    for (int i = 0; i < count && !held.empty(); ++i) {
        close(held.back());
        held.pop_back();
    }
}

enum class Which {
    Save,
    Open
};

/// What the child saw, as its exit code: 0 when every check held.
enum Outcome : int {
    kFine = 0,
    kDialogShown = 10,
    kNoBox,
    kWrongBox,
    kStillOpen,
    kNotSaved,
    kNoDialog
};

}  // namespace

TEST(DescriptorShortage, ADialogThatCannotHaveItsDescriptorsIsReportedAndTheWindowStillCloses)
{
    struct Case {
        const char* name;
        Which which;
        int free;
    };
    const Case cases[] = {
        {"SaveWithNone", Which::Save, 0},
        {"SaveWithOneTooFew", Which::Save, 5 - kSanitizerSpare},
        {"OpenWithNone", Which::Open, 0},
        {"OpenWithOneTooFew", Which::Open, 5 - kSanitizerSpare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFileDialog dialog;
        dialog.Cancel();  // what a dialog shown after all would answer; the child counts the showings
        RecordedMessageBoxes boxes;
        auto form = MakeMainWindow();
        form->Show();
        GiveData(*form, {0x41, 0x42, 0x41}, "/data/sample.bin");
        form->Edit1.SetText("41");
        form->Button1.Click();
        const auto log = LogLines(*form);
        const int outcome = RunLimited(
            [&] { LeaveFreeDescriptors(c.free); },
            [&]() -> int {
                (c.which == Which::Save ? form->Button3 : form->BitBtn1).Click();
                if (!dialog.requests.empty()) {
                    return kDialogShown;
                }
                if (boxes.boxes.empty()) {
                    return kNoBox;
                }
                const MessageBoxRequest& box = boxes.boxes.front();
                if (box.text != cp932::Text("開いているファイルが多すぎるため、ダイアログを表示できません.") ||
                    box.caption != "Nibblot" || box.flags != (MB_OK | MB_ICONERROR) || LogLines(*form) != log ||
                    form->Label2.Caption() != "/data/sample.bin") {
                    return kWrongBox;
                }
                form->Close();  // the settings may fail to be written too: reported, and the window goes
                return form->Widget()->isVisible() ? kStillOpen : kFine;
            });
        EXPECT_EQ(outcome, kFine);
    }
}

TEST(DescriptorShortage, WithTheDescriptorsADialogNeedsTheSaveGoesThroughAsUsual)
{
    TempDir dir;
    const std::string name = (dir.Path() / "log.txt").string();
    ScriptedFileDialog dialog;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    GiveData(*form, {0x41, 0x42, 0x41}, "/data/sample.bin");
    form->Edit1.SetText("41");
    form->Button1.Click();
    dialog.Choose(name);
    const int outcome =
        RunLimited([] { LeaveFreeDescriptors(8); },
                   [&]() -> int {
                       form->Button3.Click();
                       if (dialog.requests.size() != 1) {
                           return kNoDialog;
                       }
                       if (boxes.boxes.size() != 1 || boxes.boxes[0].text != cp932::Text("セーブしました(^-^)v")) {
                           return kNotSaved;
                       }
                       return ReadFile(name) == form->Memo1.Text() ? kFine : kNotSaved;
                   });
    EXPECT_EQ(outcome, kFine);
}
