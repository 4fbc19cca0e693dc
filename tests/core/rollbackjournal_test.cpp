// Writes in place under a journal: the old bytes back after a failure, and after a kill at the next start, but
// only over a file the kill left as it was; a later change is never undone.
#include "rollbackjournal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "asuser.h"
#include "filesizelimit.h"
#include "journalrecovery.h"
#include "loopext4.h"
#include "safefile.h"
#include "settingslocation.h"
#include "smalltmpfs.h"
#include "tempdir.h"

namespace hexpeek {
namespace {

using Outcome = RecoveredWrite::Outcome;
using test::ReadFile;
using test::TempDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t EntriesIn(const std::filesystem::path& folder, std::string_view ending = {})
{
    std::size_t count = 0;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            count += entry.path().string().ends_with(ending) ? 1U : 0U;
        }
    }
    return count;
}

/// A target that is saved in place (it has a second name), holding `old`, and a state folder of its
/// own for the journals, set as XDG_STATE_HOME for as long as the fixture lives; in `parent` (the
/// system's temporary folder by default).
class InPlaceTarget {
public:
    explicit InPlaceTarget(const std::string& old, const std::filesystem::path& parent = {})
        : InPlaceTarget(old, Folder(parent))
    {}
    ~InPlaceTarget() { unsetenv("XDG_STATE_HOME"); }

    [[nodiscard]] const std::string& Target() const { return target_; }
    [[nodiscard]] const std::string& Journals() const { return journals_; }
    [[nodiscard]] std::size_t JournalCount() const { return EntriesIn(journals_, ".journal"); }
    [[nodiscard]] std::size_t EntryCount() const { return EntriesIn(journals_); }
    [[nodiscard]] std::string Only(std::string_view ending) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(journals_)) {
            if (entry.path().string().ends_with(ending)) {
                return entry.path().string();
            }
        }
        return {};
    }

private:
    InPlaceTarget(const std::string& old, std::unique_ptr<TempDir> dir) : dir_(std::move(dir))
    {
        target_ = dir_->Write("log.txt", old);
        std::filesystem::create_hard_link(target_, dir_->Path() / "second-name.txt");
        state_ = (dir_->Path() / "state").string() + "/";
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
        journals_ = StateFolder();
    }
    static std::unique_ptr<TempDir> Folder(const std::filesystem::path& parent)
    {
        return parent.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(parent);
    }

    std::unique_ptr<TempDir> dir_;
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

/// Runs SaveInPlace in a child that kills itself `stopAfter` pieces in; false unless it was killed.
bool KilledSave(const std::string& target, int pieces, int stopAfter)
{
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        SaveInPlace(target, pieces, stopAfter);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

std::string Report(const std::vector<RecoveredWrite>& report)
{
    std::string text;
    for (const RecoveredWrite& write : report) {
        text += std::to_string(static_cast<int>(write.outcome)) + " " + write.target + " " + write.kept + " " +
                std::to_string(write.error) + "\n";
    }
    return text;
}

TEST(RollbackJournal, AKillAtAnyMomentOfASaveInPlaceLeavesTheOldBytesForTheNextStart)
{
    const std::string old(8 * kMiB + 123, 'o');
    constexpr int kPieces = 24;
    for (const int stopAfter : {0, 1, 7, 23, kPieces}) {
        SCOPED_TRACE(stopAfter);
        InPlaceTarget fixture(old);
        ASSERT_TRUE(KilledSave(fixture.Target(), kPieces, stopAfter));
        EXPECT_EQ(fixture.JournalCount(), 1u);
        const auto report = RecoverInterruptedWrites(fixture.Journals());
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0].outcome, Outcome::PutBack) << Report(report);
        EXPECT_EQ(report[0].target, std::filesystem::canonical(fixture.Target()).string());
        EXPECT_TRUE(ReadFile(fixture.Target()) == old) << "the old bytes are not back whole";
        EXPECT_EQ(fixture.EntryCount(), 0u);
        EXPECT_TRUE(RecoverInterruptedWrites(fixture.Journals()).empty());  // nothing twice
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
        const auto report = RecoverInterruptedWrites(fixture.Journals());
        for (const RecoveredWrite& write : report) {
            EXPECT_EQ(write.outcome, Outcome::PutBack) << Report(report);
        }
        const std::string now = ReadFile(fixture.Target());
        EXPECT_TRUE(now == old || now == fresh) << "a mixture of " << now.size() << " bytes";
        EXPECT_EQ(fixture.EntryCount(), 0u);
    }
}

// What the user did to the file between the kill and the next start, each a state no write in
// place could leave: the file keeps it, and the old bytes wait in a file of their own.
TEST(RollbackJournal, AChangeAfterTheKillIsKeptAndTheOldBytesAreSetAside)
{
    const std::string old(3 * kMiB + 5, 'o');
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"rewritten in place, as a shell's > does",
         [](const std::string& f) { std::ofstream(f, std::ios::trunc) << "FIXED\n"; }},
        {"a line appended", [](const std::string& f) { std::ofstream(f, std::ios::app) << "appended\n"; }},
        {"one byte changed among the new ones",
         [](const std::string& f) {
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).seekp(100) << 'X';
         }},
        {"one byte changed among the old ones",
         [](const std::string& f) {
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).seekp(3 * kMiB) << 'X';
         }},
        {"cut at a block's edge among the old ones",
         [](const std::string& f) { std::filesystem::resize_file(f, 2 * kMiB + 4096); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InPlaceTarget fixture(old);
        ASSERT_TRUE(KilledSave(fixture.Target(), 6, 2));  // 2 MiB of new bytes over the old
        c.change(fixture.Target());
        const std::string edited = ReadFile(fixture.Target());
        const auto report = RecoverInterruptedWrites(fixture.Journals());
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0].outcome, Outcome::KeptAside) << Report(report);
        EXPECT_TRUE(ReadFile(fixture.Target()) == edited) << "the change was undone";
        EXPECT_TRUE(ReadFile(report[0].kept) == old) << "the old bytes were not kept whole";
        EXPECT_EQ(fixture.JournalCount(), 0u);
        EXPECT_TRUE(RecoverInterruptedWrites(fixture.Journals()).empty()) << "said twice";
        EXPECT_TRUE(ReadFile(report[0].kept) == old);
    }
}

// A journal that is not whole, or not as its writer left it, is never applied in part: the target
// stays as the kill left it, the journal is kept aside under another name and said once.
TEST(RollbackJournal, AJournalIsCheckedWholeBeforeAByteIsWritten)
{
    const std::string old(5 * kMiB, 'o');
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
    };
    auto overwrite = [](const std::string& file, std::uint64_t at, const std::string& bytes) {
        std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).seekp(static_cast<std::streamoff>(at))
            << bytes;
    };
    // A header whose checksum holds, claiming another old size.
    auto claim = [&](const std::string& file, std::uint64_t oldSize) {
        const std::string bytes = ReadFile(file);
        journal::Header header;
        ASSERT_TRUE(journal::DecodeHeader(bytes.data(), header));
        header.oldSize = oldSize;
        overwrite(file, 0, journal::EncodeHeader(header, bytes.substr(journal::kHeaderBytes, header.nameLength)));
    };
    const Case cases[] = {
        {"a header that claims 2^62 old bytes", [&](const std::string& j) { claim(j, std::uint64_t{1} << 62); }},
        {"a header that claims a byte more", [&](const std::string& j) { claim(j, 5 * kMiB + 1); }},
        {"a header whose checksum fails",
         [&](const std::string& j) { overwrite(j, 48, std::string("\0\0\0\0\0\0\0\x40", 8)); }},
        {"a body cut to half",
         [](const std::string& j) { std::filesystem::resize_file(j, std::filesystem::file_size(j) / 2); }},
        {"a body cut inside its block table",
         [](const std::string& j) { std::filesystem::resize_file(j, 72 + 5 * kMiB + 300); }},
        {"one old byte changed", [&](const std::string& j) { overwrite(j, 72 + 4000 + kMiB, "?"); }},
        {"another version", [&](const std::string& j) { overwrite(j, 8, std::string("\3\0\0\0", 4)); }},
        {"an empty file", [](const std::string& j) { std::filesystem::resize_file(j, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InPlaceTarget fixture(old);
        ASSERT_TRUE(KilledSave(fixture.Target(), 8, 3));
        const std::string killed = ReadFile(fixture.Target());
        const std::string journal = fixture.Only(".journal");
        ASSERT_FALSE(journal.empty());
        c.spoil(journal);
        const auto report = RecoverInterruptedWrites(fixture.Journals());
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0].outcome, Outcome::Damaged) << Report(report);
        EXPECT_TRUE(ReadFile(fixture.Target()) == killed) << "a damaged journal was applied";
        EXPECT_TRUE(report[0].kept.ends_with(".damaged")) << report[0].kept;
        EXPECT_TRUE(std::filesystem::exists(report[0].kept));
        EXPECT_EQ(fixture.JournalCount(), 0u);
        EXPECT_TRUE(RecoverInterruptedWrites(fixture.Journals()).empty()) << "applied or said at every start";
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
    EXPECT_EQ(fixture.EntryCount(), 0u);
}

TEST(RollbackJournal, ARunningSavesJournalIsLeftAloneAndAStaleOneWritesNothing)
{
    InPlaceTarget fixture("old bytes");
    {
        SafeFile running(fixture.Target());
        ASSERT_TRUE(running.InPlace());
        running.Write("new bytes, longer");
        EXPECT_TRUE(RecoverInterruptedWrites(fixture.Journals()).empty());  // still locked by this save
        running.Commit();
    }
    EXPECT_EQ(ReadFile(fixture.Target()), "new bytes, longer");
    EXPECT_EQ(fixture.EntryCount(), 0u);

    // A journal whose target was replaced by another file since: nothing is written into that one.
    ASSERT_TRUE(KilledSave(fixture.Target(), 2, 1));
    ASSERT_EQ(fixture.JournalCount(), 1u);
    std::filesystem::remove(fixture.Target());
    {
        std::ofstream(fixture.Target()) << "another file";
    }
    EXPECT_TRUE(RecoverInterruptedWrites(fixture.Journals()).empty());
    EXPECT_EQ(ReadFile(fixture.Target()), "another file");
    EXPECT_EQ(fixture.EntryCount(), 0u);
}

// On ext4 a file made after a delete takes the deleted one's inode number at once: only the birth
// time and the blocks tell the new file from the old. A real save, really killed, on a real ext4.
TEST(RollbackJournal, OnExt4ANewFileInTheOldOnesInodeAndALaterEditAreLeftAlone)
{
    TempDir dir;
    const std::string mountPoint = (dir.Path() / "ext4").string();
    std::filesystem::create_directory(mountPoint);
    const int result = test::RunWithLoopExt4(mountPoint, 64 * kMiB, [&] {
        const std::string old(3 * kMiB, 'o');
        int failures = 0;
        auto expect = [&](bool holds, const char* what) {
            if (!holds) {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        {
            InPlaceTarget fixture(old, mountPoint);
            const ino_t inode = test::InodeOf(fixture.Target());
            expect(KilledSave(fixture.Target(), 6, 2), "the save was killed");
            std::filesystem::remove(fixture.Target());
            std::filesystem::remove(std::filesystem::path(fixture.Target()).parent_path() / "second-name.txt");
            std::ofstream(fixture.Target()) << "a new file\n";
            expect(test::InodeOf(fixture.Target()) == inode, "ext4 gave the new file the old inode number");
            expect(RecoverInterruptedWrites(fixture.Journals()).empty(), "nothing to say of another file");
            expect(ReadFile(fixture.Target()) == "a new file\n", "the new file is untouched");
            expect(fixture.EntryCount() == 0, "the journal went");
        }
        {
            InPlaceTarget fixture(old, mountPoint);
            expect(KilledSave(fixture.Target(), 6, 2), "the save was killed");
            std::ofstream(fixture.Target(), std::ios::trunc) << "FIXED\n";
            const auto report = RecoverInterruptedWrites(fixture.Journals());
            expect(report.size() == 1 && report[0].outcome == Outcome::KeptAside, "the edit is seen");
            expect(ReadFile(fixture.Target()) == "FIXED\n", "the edit is kept");
            expect(!report.empty() && ReadFile(report[0].kept) == old, "the old bytes are kept aside");
        }
        {
            InPlaceTarget fixture(old, mountPoint);
            expect(KilledSave(fixture.Target(), 6, 2), "the save was killed");
            const auto report = RecoverInterruptedWrites(fixture.Journals());
            expect(report.size() == 1 && report[0].outcome == Outcome::PutBack, "a plain kill is put back");
            expect(ReadFile(fixture.Target()) == old, "the old bytes are back");
        }
        return failures;
    });
    if (result == test::kNoPrivateMount) {
        GTEST_SKIP() << "no loop-mounted ext4 here (needs root, loop devices and mkfs.ext4); CI has them";
    }
    EXPECT_EQ(result, 0);
}

// A target on a read-only mount, or on a file system not mounted now: nothing is written, the journal
// stays and is said, and once the file can be written again it goes back.
TEST(RollbackJournal, AJournalThatCannotGoBackNowStaysAndIsSaid)
{
    TempDir dir;
    const std::string mountPoint = (dir.Path() / "mounted").string();
    const std::string state = (dir.Path() / "state").string() + "/";
    std::filesystem::create_directory(mountPoint);
    const int result = test::RunWithSmallTmpfs(mountPoint, 64 * kMiB, [&] {
        const std::string old(kMiB, 'o');
        const std::string target = mountPoint + "/log.txt";
        std::ofstream(target) << old;
        std::filesystem::create_hard_link(target, mountPoint + "/second-name.txt");
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        const std::string journals = StateFolder();
        if (!KilledSave(target, 4, 2)) {
            return 10;
        }
        if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return test::kNoPrivateMount;
        }
        const std::string killed = ReadFile(target);
        auto report = RecoverInterruptedWrites(journals);
        if (report.size() != 1 || report[0].outcome != Outcome::Waiting || report[0].error != EROFS ||
            !report[0].kept.ends_with(".journal") || ReadFile(target) != killed) {
            std::fprintf(stderr, "read-only: %s", Report(report).c_str());
            return 11;
        }
        if (RecoverInterruptedWrites(journals).size() != 1) {
            return 12;  // still there, said again at the next start
        }
        mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, nullptr);
        report = RecoverInterruptedWrites(journals);
        if (report.size() != 1 || report[0].outcome != Outcome::PutBack || ReadFile(target) != old) {
            return 13;
        }
        // Killed again, then the file system goes: the journal waits for it.
        if (!KilledSave(target, 4, 2) || umount2(mountPoint.c_str(), MNT_DETACH) != 0) {
            return 14;
        }
        report = RecoverInterruptedWrites(journals);
        if (report.size() != 1 || report[0].outcome != Outcome::Waiting || report[0].error != ENODEV ||
            EntriesIn(journals, ".journal") != 1) {
            std::fprintf(stderr, "unmounted: %s", Report(report).c_str());
            return 15;
        }
        return 0;
    });
    if (result == test::kNoPrivateMount) {
        GTEST_SKIP() << "no private mounts here; CI runs as root and has them";
    }
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace hexpeek
