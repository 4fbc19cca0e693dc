// Writes in place under a journal: the old bytes back after a failure, and after a kill at any moment at the next
// start.
#include "rollbackjournal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "filesizelimit.h"
#include "safefile.h"
#include "settingslocation.h"
#include "tempdir.h"

namespace hexpeek {
namespace {

using test::ReadFile;
using test::TempDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

/// A target that is saved in place (it has a second name), holding `old`, and a state folder of its
/// own for the journals, set as XDG_STATE_HOME for as long as the fixture lives.
class InPlaceTarget {
public:
    explicit InPlaceTarget(const std::string& old)
    {
        target_ = dir_.Write("log.txt", old);
        std::filesystem::create_hard_link(target_, dir_.Path() / "second-name.txt");
        state_ = (dir_.Path() / "state").string() + "/";
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
        journals_ = StateFolder();
    }
    ~InPlaceTarget() { unsetenv("XDG_STATE_HOME"); }

    [[nodiscard]] const std::string& Target() const { return target_; }
    [[nodiscard]] const std::string& Journals() const { return journals_; }
    [[nodiscard]] std::size_t JournalCount() const
    {
        std::size_t count = 0;
        if (std::filesystem::exists(journals_)) {
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(journals_)) {
                ++count;
            }
        }
        return count;
    }

private:
    TempDir dir_;
    std::string target_;
    std::string state_;
    std::string journals_;
};

/// Writes `pieces` MiB of 'n' in place into `target`, then commits; `stopAfter` pieces in, the child
/// kills itself (never, for a negative value).
void SaveInPlace(const std::string& target, int pieces, int stopAfter)
{
    SafeFile file(target);
    if (!file.InPlace()) {
        _exit(3);
    }
    const std::string piece(kMiB, 'n');
    for (int i = 0; i < pieces; ++i) {
        if (i == stopAfter) {
            kill(getpid(), SIGKILL);
        }
        file.Write(piece);
    }
    if (stopAfter == pieces) {
        kill(getpid(), SIGKILL);
    }
    file.Commit();
}

TEST(RollbackJournal, AKillAtAnyMomentOfASaveInPlaceLeavesTheOldBytesForTheNextStart)
{
    const std::string old(8 * kMiB + 123, 'o');
    constexpr int kPieces = 24;
    for (const int stopAfter : {0, 1, 7, 23, kPieces}) {
        SCOPED_TRACE(stopAfter);
        InPlaceTarget fixture(old);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SaveInPlace(fixture.Target(), kPieces, stopAfter);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
        EXPECT_EQ(fixture.JournalCount(), 1u);
        EXPECT_EQ(RecoverInterruptedWrites(fixture.Journals()), 1);
        EXPECT_TRUE(ReadFile(fixture.Target()) == old) << "the old bytes are not back whole";
        EXPECT_EQ(fixture.JournalCount(), 0u);
        EXPECT_EQ(RecoverInterruptedWrites(fixture.Journals()), 0);  // nothing twice
    }
}

// A kill from outside, at moments the save does not choose: afterwards, once the next start has run,
// the file holds the old bytes or the new, byte for byte, never a mixture.
TEST(RollbackJournal, AKillFromOutsideLeavesTheOldOrTheNewBytesOnceRecovered)
{
    const std::string old(16 * kMiB, 'o');
    constexpr int kPieces = 64;
    const std::string fresh(kPieces * kMiB, 'n');
    for (const int delayMs : {0, 1, 3, 10, 30, 100, 300}) {
        SCOPED_TRACE(delayMs);
        InPlaceTarget fixture(old);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SaveInPlace(fixture.Target(), kPieces, -1);
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        (void)RecoverInterruptedWrites(fixture.Journals());
        const std::string now = ReadFile(fixture.Target());
        EXPECT_TRUE(now == old || now == fresh) << "a mixture of " << now.size() << " bytes";
        EXPECT_EQ(fixture.JournalCount(), 0u);
    }
}

TEST(RollbackJournal, AFailedWriteInPlacePutsTheOldBytesBackAtOnceFromTheJournal)
{
    const std::string old(3 * kMiB, 'o');
    InPlaceTarget fixture(old);
    // The limit stops the new content, not the journal, which lies in the same folder tree: the
    // journal is made before the limit matters, since it is only as long as the old content.
    const int outcome = test::RunWithFileSizeLimit(4 * kMiB, [&] {
        try {
            SaveInPlace(fixture.Target(), 8, -1);
        } catch (const FileFailure& failure) {
            return failure.GetStep() == FileFailure::Step::Write && failure.SystemError() == EFBIG ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(ReadFile(fixture.Target()) == old);
    EXPECT_EQ(fixture.JournalCount(), 0u);
}

TEST(RollbackJournal, ARunningSavesJournalIsLeftAloneAndAStaleOneWritesNothing)
{
    InPlaceTarget fixture("old bytes");
    {
        SafeFile running(fixture.Target());
        ASSERT_TRUE(running.InPlace());
        running.Write("new bytes, longer");
        EXPECT_EQ(RecoverInterruptedWrites(fixture.Journals()), 0);  // still locked by this save
        running.Commit();
    }
    EXPECT_EQ(ReadFile(fixture.Target()), "new bytes, longer");
    EXPECT_EQ(fixture.JournalCount(), 0u);

    // A journal whose target was replaced by another file since: nothing is written into that one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SaveInPlace(fixture.Target(), 2, 1);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(fixture.JournalCount(), 1u);
    std::filesystem::remove(fixture.Target());
    {
        std::ofstream(fixture.Target()) << "another file";
    }
    (void)RecoverInterruptedWrites(fixture.Journals());
    EXPECT_EQ(ReadFile(fixture.Target()), "another file");
    EXPECT_EQ(fixture.JournalCount(), 0u);
}

}  // namespace
}  // namespace hexpeek
