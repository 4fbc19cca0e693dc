// A save in place killed midway, then the window program started: the file holds its old bytes again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "safefile.h"
#include "tempdir.h"

namespace hexpeek {
namespace {

using test::ReadFile;
using test::TempDir;

std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    if (std::filesystem::exists(folder)) {
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++count;
        }
    }
    return count;
}

TEST(Recovery, TheWindowsNextStartPutsBackWhatAKilledSaveInPlaceLeft)
{
    TempDir dir;
    const std::string old(4 << 20, 'o');
    const std::string target = dir.Write("log.txt", old);
    std::filesystem::create_hard_link(target, dir.Path() / "second-name.txt");  // so the save is in place
    const std::filesystem::path state = dir.Path() / "state";
    const std::filesystem::path journals = state / "hexpeek";

    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        SafeFile file(target);
        if (!file.InPlace()) {
            _exit(3);
        }
        file.Write(std::string(3 << 20, 'n'));  // part of the new text over the old
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(saver, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended with " << status;
    ASSERT_EQ(EntriesIn(journals), 1u);
    ASSERT_NE(ReadFile(target), old);  // cut off as the kill left it

    // The window program, started as a user would start it (its settings in a home of its own).
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        setenv("HOME", dir.Path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(HEXPEEK_WINDOW_PROGRAM, HEXPEEK_WINDOW_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (EntriesIn(journals) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(window, SIGKILL);
    waitpid(window, &status, 0);
    EXPECT_EQ(EntriesIn(journals), 0u);
    EXPECT_TRUE(ReadFile(target) == old) << "the old bytes are not back whole";
}

}  // namespace
}  // namespace hexpeek
