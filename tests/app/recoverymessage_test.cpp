// What the window says at its start of a killed save in place whose file was changed after the kill.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cp932.h"
#include "journalrecovery.h"
#include "safefile.h"
#include "settingslocation.h"
#include "tempdir.h"
#include "windowmessages.h"

using namespace hexpeek;
using hexpeek::test::ReadFile;
using hexpeek::test::TempDir;

// Forks a child that dies partway through a save, then runs recovery in the parent and checks the
// message text. The first round leaves the target as the kill left it, the second rewrites it
// before recovery. Both rounds share one state folder, so each recovery must settle its journal
// before the next check.
TEST(RecoveryMessage, NamesTheFileAndWhereItsOldBytesAreOnceAndSaysNothingOfAPlainPutBack)
{
    TempDir dir;
    const std::string target = dir.Write("ログ.txt", std::string(10000, 'o'));
    std::filesystem::create_hard_link(target, dir.Path() / "second.txt");
    const std::string state = (dir.Path() / "state").string();
    // Set before any fork, so the child's journal lands where the parent's StateFolder() looks.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    auto killedSave = [&] {
        const pid_t child = fork();
        if (child == 0) {
            SafeFile file(SafeFile::SystemPath{target});
            // A normal exit makes WIFSIGNALED false, so a save of the other kind fails the
            // assertion.
            if (!file.InPlace()) {
                _exit(2);
            }
            file.Write(std::string(8192, 'n'));
            // SIGKILL runs no destructors, so SafeFile can neither finish nor tidy up.
            kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status);
    };
    ASSERT_TRUE(killedSave());
    EXPECT_EQ(RecoveryMessage(RecoverInterruptedWrites(StateFolder())), "");

    ASSERT_TRUE(killedSave());
    // The temporary stream closes with this statement, so recovery sees the six new bytes.
    std::ofstream(target, std::ios::trunc) << "FIXED\n";
    const auto report = RecoverInterruptedWrites(StateFolder());
    ASSERT_EQ(report.size(), 1u);
    const std::string text = RecoveryMessage(report);
    const std::string shownTarget = cp932::FromUtf8Marked(std::filesystem::canonical(target).string());
    EXPECT_NE(text.find(shownTarget), std::string::npos) << cp932::ToUtf8(text);
    EXPECT_NE(text.find(cp932::FromUtf8Marked(report[0].kept)), std::string::npos) << cp932::ToUtf8(text);
    EXPECT_NE(text.find(cp932::Text("そのままにしました")), std::string::npos) << cp932::ToUtf8(text);
    EXPECT_EQ(ReadFile(target), "FIXED\n");
    EXPECT_EQ(RecoveryMessage(RecoverInterruptedWrites(StateFolder())), "") << "said at every start";
    unsetenv("XDG_STATE_HOME");
}
