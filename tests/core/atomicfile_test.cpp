// Whole-or-nothing file replacement: a full disk, links, permission bits, no temporary file left.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tempdir.h"
#include "filesizelimit.h"
#include "atomicfile.h"

using namespace hexpeek;
using hexpeek::test::ReadFile;
using hexpeek::test::RunWithFileSizeLimit;
using hexpeek::test::TempDir;

namespace {

// Each case points an AtomicFile at a target in a fresh temporary folder, lets it write, commit or
// fail, then reads the target back and counts the folder's entries. A temporary file left behind
// shows up as one entry too many. Cases that need a restricted process reduce the outcome to a
// small number, with 0 for the expected kind of error.
std::size_t EntriesIn(const std::filesystem::path& folder)
{
    // The {} takes the type of the first argument and so becomes the end iterator.
    // directory_iterator skips "." and "..", so an empty folder counts 0.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(AtomicFile, ADiskThatFillsUpLeavesTheOldFileByteForByte)
{
    TempDir dir;
    const std::string old(100000, 'o');
    const std::string target = dir.Write("log.txt", old);
    // The old file is written before the limit applies, since its 100000 bytes exceed 4096 as
    // well. Write and Commit share one try, so the error may surface in either; 1 means neither
    // threw and 2 means another kind of failure.
    const int failure = RunWithFileSizeLimit(4096, [&] {
        try {
            AtomicFile file(target);
            file.Write(std::string(10000, 'n'));
            file.Commit();
        } catch (const AtomicFile::Error& error) {
            return error.failure == AtomicFile::Failure::Write ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(failure, 0) << "the write was expected to fail as a write error";
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFile, ReplacesTheFileALinkPointsToAndKeepsItsPermissions)
{
    TempDir dir;
    const std::string real = dir.Write("real.txt", "old and longer content");
    // 0640 differs from the 0644 a new file gets under the common umask 022 and from mkstemp's
    // 0600, so a replacement that does not carry the mode over is noticed.
    chmod(real.c_str(), 0640);
    const std::string link = (dir.Path() / "link.txt").string();
    // The link holds a relative name, which counts from the link's own folder and not from the
    // current directory.
    std::filesystem::create_symlink("real.txt", link);
    {
        AtomicFile file(link);
        file.Write("new");
        file.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "new");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(AtomicFile, NothingChangesUntilCommitAndAnAbandonedWriteLeavesNoTrace)
{
    TempDir dir;
    const std::string target = dir.Write("t.txt", "old");
    {
        // There is no Commit here: the end of the scope destroys the object, which must discard
        // the new content.
        AtomicFile file(target);
        file.Write("new");
        EXPECT_EQ(ReadFile(target), "old");
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFile, RefusesWhatCannotBeCreated)
{
    TempDir dir;
    for (const std::string& target : {dir.Path().string() + "/missing/x.txt", dir.Path().string(), std::string()}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(AtomicFile{target}, AtomicFile::Error);
    }
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);
}

TEST(AtomicFile, AFileTheUserMayNotWriteIsRefusedThoughItsFolderIsWritable)
{
    // Only root may switch to another user, and root itself passes over permission bits, so the
    // refusal cannot be seen without the switch.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    TempDir dir;
    // Everyone may create and rename here; otherwise the folder could cause the refusal and the
    // file's own mode would go untested.
    chmod(dir.Path().c_str(), 0777);
    const std::string target = dir.Write("owned-by-root.txt", "keep");
    chmod(target.c_str(), 0644);
    // A child running as an unprivileged user: the rename alone would go through, the file's own
    // permission must stop it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid has given up root, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        try {
            AtomicFile file(target);
        } catch (const AtomicFile::Error& error) {
            _exit(error.failure == AtomicFile::Failure::Create ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}
