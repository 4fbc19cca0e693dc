// Whole-or-nothing saves: a full disk, links, owners, shared folders, normal users, no temporary file left.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "asuser.h"
#include "filesizelimit.h"
#include "journalrecovery.h"
#include "memoryfileroom.h"
#include "safefile.h"
#include "smalltmpfs.h"
#include "syscallfilter.h"
#include "tempdir.h"

using namespace hexpeek;
using hexpeek::test::InMemory;
using hexpeek::test::MemoryFolder;
using hexpeek::test::ReadFile;
using hexpeek::test::RunWithFileSizeLimit;
using hexpeek::test::TempDir;

namespace {

// Counts the direct entries of a folder, hidden names included, so a dot-named temporary file left
// behind shows up as one too many. The `{}` becomes the end iterator, and the iterator itself
// leaves out "." and "..".
std::size_t EntriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(SafeFile, ADiskThatFillsUpLeavesTheOldFileByteForByte)
{
    TempDir dir;
    const std::string old(100000, 'o');
    const std::string target = dir.Write("log.txt", old);
    // The 10000 new bytes cannot fit under the 4096-byte limit, so the save has to fail before
    // Commit finishes. The callback answers 0 for a failure in the Write step, 2 for a failure in
    // another step and 1 when the save went through.
    const int failure = RunWithFileSizeLimit(4096, [&] {
        try {
            SafeFile file(target);
            file.Write(std::string(10000, 'n'));
            file.Commit();
        } catch (const FileFailure& error) {
            return error.GetStep() == FileFailure::Step::Write ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(failure, 0) << "the write was expected to fail as a write error";
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(SafeFile, ReplacesTheFileALinkPointsToAndKeepsItsPermissions)
{
    TempDir dir;
    const std::string real = dir.Write("real.txt", "old and longer content");
    chmod(real.c_str(), 0640);
    const std::string link = (dir.Path() / "link.txt").string();
    // The link's text is relative, so it leads to real.txt only when it is resolved from the
    // link's own folder, not from the process's working directory.
    std::filesystem::create_symlink("real.txt", link);
    {
        SafeFile file(link);
        file.Write("new");
        file.Commit();
    }
    // A save that replaced the name it was given would turn the link into a regular file and leave
    // real.txt with its old text. Both this check and the next are needed to rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "new");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so an
    // extra bit in the new file's mode would fail too.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(SafeFile, NothingChangesUntilCommitAndAnAbandonedWriteLeavesNoTrace)
{
    TempDir dir;
    const std::string target = dir.Write("t.txt", "old");
    {
        SafeFile file(target);
        file.Write("new");
        // Leaving the block after this without Commit is the abandoned write: the destructor alone
        // has to discard what was written.
        EXPECT_EQ(ReadFile(target), "old");
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(SafeFile, RefusesWhatCannotBeCreated)
{
    TempDir dir;
    // A path in a folder that does not exist, a path that is itself a folder, and an empty path.
    for (const std::string& target : {dir.Path().string() + "/missing/x.txt", dir.Path().string(), std::string()}) {
        SCOPED_TRACE(target);
        // The braces matter: `SafeFile(target)` as a statement would declare a new variable named
        // target instead of constructing a file from the path.
        EXPECT_THROW(SafeFile{target}, FileFailure);
    }
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);
}

TEST(SafeFile, AFileTheUserMayNotWriteIsRefusedThoughItsFolderIsWritable)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    TempDir dir;
    // Anyone may make and rename entries here, so the folder's permissions do not cause the
    // refusal; only the 0644 mode of root's file is left to do so.
    chmod(dir.Path().c_str(), 0777);
    const std::string target = dir.Write("owned-by-root.txt", "keep");
    chmod(target.c_str(), 0644);
    // A child running as an unprivileged user: the rename alone would go through, the file's own
    // permission must stop it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        try {
            SafeFile file(target);
        } catch (const FileFailure& error) {
            // The child reports by exit status: 0 for the refusal at Create that is expected, 2
            // for a failure in another step, 1 if the constructor succeeded, 3 if the identity
            // could not be changed. `_exit` ends it without running the destructors and exit
            // handlers copied from the parent, TempDir's among them.
            _exit(error.GetStep() == FileFailure::Step::Create ? 0 : 2);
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

namespace {

using hexpeek::test::CanActAsAnotherUser;
using hexpeek::test::InodeOf;
using hexpeek::test::kNobody;
using hexpeek::test::kNogroup;
using hexpeek::test::RunAsNobody;

constexpr int kSaved = 0;
constexpr int kCreateRefused = 10;
constexpr int kWriteFailed = 11;
constexpr int kUnprotected = 12;

// One whole save, answering kSaved or which failure stopped it. Where the file offers a mapping (on
// tmpfs), what follows the first byte goes through it, as a large log's save does.
int Save(const std::string& target, const std::string& content)
{
    try {
        SafeFile file(target);
        const std::string_view head = std::string_view(content).substr(0, 1);
        const std::string_view rest = std::string_view(content).substr(head.size());
        file.Write(head);
        if (std::optional<MappedRoom> room = MapInMemoryFile(file, rest.size())) {
            if (!room->Prepare(0, rest.size())) {
                return kWriteFailed;
            }
            std::memcpy(room->Data(), rest.data(), rest.size());
        } else {
            file.Write(rest);
        }
        file.Commit();
        return kSaved;
    } catch (const FileFailure& error) {
        switch (error.GetStep()) {
        case FileFailure::Step::Create:
            return kCreateRefused;
        case FileFailure::Step::Unprotected:
            return kUnprotected;
        default:
            return kWriteFailed;
        }
    }
}

// Describes the entry itself: `lstat` does not follow a link in the last part. The check is an
// EXPECT because ASSERT can only be used in a function that returns nothing; after a failure the
// caller gets a zeroed struct.
struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A folder in `dir` with the given owner and mode, made as root.
std::string Folder(const TempDir& dir, const std::string& name, uid_t owner, mode_t mode)
{
    const std::string path = (dir.Path() / name).string();
    std::filesystem::create_directory(path);
    EXPECT_EQ(chown(path.c_str(), owner, owner == 0 ? 0 : kNogroup), 0);
    // The mode given when a folder is made is cut by the umask, so it is set afterwards to be
    // exact, sticky bit included.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

// A file with the given content, owner and mode, made as root.
std::string File(const std::string& path, const std::string& content, uid_t owner, mode_t mode)
{
    // The stream is a temporary that is closed at the end of this statement, so the content is in
    // the file before its owner and mode change.
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(chown(path.c_str(), owner, owner == 0 ? 0 : kNogroup), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would end the helper and let the test go on.
#define REQUIRE_ANOTHER_USER()                                                                   \
    if (!CanActAsAnotherUser()) {                                                                \
        GTEST_SKIP() << "needs root to act as user nobody; the CI run has it, so it runs there"; \
    }

// Runs `work` as nobody with a state folder of nobody's own in `dir`, as a normal user's home gives:
// a write in place needs one for its journal.
int RunAsNobodyWithState(const TempDir& dir, const std::function<int()>& work)
{
    const std::string state = Folder(dir, "nobody-state", kNobody, 0700);
    return RunAsNobody([&] {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        return work();
    });
}

// The cases of the test below, in folders made in `parent`.
void SaveAsNobodyInEveryKindOfFolder(const std::filesystem::path& parent)
{
    TempDir dir(parent);
    chmod(dir.Path().c_str(), 0755);
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t fileOwner;
        bool hardLink;
    };
    const Case cases[] = {
        {"a writable file in a folder this user cannot write", 0755, 0, false},
        {"another user's writable file in a sticky shared folder", 01777, 0, false},
        {"this user's file in a sticky shared folder", 01777, kNobody, false},
        {"a file with a second name", 0777, kNobody, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder(dir, "f" + std::to_string(n++), 0, c.folderMode);
        const std::string target = File(folder + "/log.txt", "old text that is longer", c.fileOwner, 0666);
        const std::string other = folder + "/other-name.txt";
        if (c.hardLink) {
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        }
        const ino_t before = InodeOf(target);
        EXPECT_EQ(RunAsNobodyWithState(dir, [&] { return Save(target, "new"); }), kSaved);
        EXPECT_EQ(ReadFile(target), "new");
        const struct stat after = StatOf(target);
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        if (c.fileOwner != kNobody || c.hardLink) {
            EXPECT_EQ(after.st_ino, before) << "written in place";
        }
        if (c.hardLink) {
            EXPECT_EQ(ReadFile(other), "new");
            EXPECT_EQ(after.st_nlink, 2u);
        }
        EXPECT_EQ(EntriesIn(folder), c.hardLink ? 2u : 1u) << "no temporary file left";
    }
}

}  // namespace

TEST(SafeFile, ANormalUserSavesWhereverTheFileMayBeWrittenAndItStaysTheSameFile)
{
    REQUIRE_ANOTHER_USER();
    ASSERT_FALSE(MemoryFolder().empty()) << "no tmpfs to save into";
    // Two file systems, because Save takes its mapped branch only where a mapping is offered.
    for (const std::filesystem::path& parent : {std::filesystem::temp_directory_path(), MemoryFolder()}) {
        SCOPED_TRACE(parent);
        SaveAsNobodyInEveryKindOfFolder(parent);
    }
}

TEST(SafeFile, AMappingIsOfferedOnlyForATemporaryFileInMemoryAndCountsAsWritten)
{
    const std::filesystem::path memory = MemoryFolder();
    ASSERT_FALSE(memory.empty()) << "no tmpfs to save into";
    for (const std::filesystem::path& parent : {std::filesystem::temp_directory_path(), memory}) {
        TempDir dir(parent);
        const std::string target = dir.Write("log.txt", "old");
        SafeFile file(target);
        // Compared with InMemory and not with a fixed answer, since the system's temporary folder
        // may itself be on tmpfs.
        EXPECT_EQ(MapInMemoryFile(file, 10).has_value(), InMemory(parent)) << parent;
    }
    TempDir dir(memory);
    const std::string target = dir.Write("log.txt", "old");
    // "head" written, then "12345" through a mapping; whether that was offered.
    auto writeHeadAndMapped = [](SafeFile& file) {
        file.Write("head");
        std::optional<MappedRoom> room = MapInMemoryFile(file, 5);
        if (!room || !room->Prepare(0, 5)) {
            return false;
        }
        std::memcpy(room->Data(), "12345", 5);
        return true;
    };
    {
        SafeFile file(target);
        ASSERT_TRUE(writeHeadAndMapped(file));
        EXPECT_EQ(ReadFile(target), "old") << "nothing changes before Commit";
    }
    EXPECT_EQ(ReadFile(target), "old") << "an abandoned write leaves no trace";
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    {
        SafeFile file(target);
        ASSERT_TRUE(writeHeadAndMapped(file));
        // The tail must land after the mapped bytes: 4 bytes of "head" and 5 mapped ones put it at
        // offset 9. If the mapping did not move the write position, it would overwrite them.
        file.Write("tail");
        file.Commit();
    }
    EXPECT_EQ(ReadFile(target), "head12345tail");
    // A file with a second name is written in place, which a failure must be able to undo by writes.
    const std::string other = (dir.Path() / "other.txt").string();
    ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
    SafeFile file(target);
    ASSERT_TRUE(file.InPlace());
    EXPECT_FALSE(MapInMemoryFile(file, 5).has_value());
}

TEST(SafeFile, ANormalUserIsRefusedWhatTheyMayNotWriteAndNothingChanges)
{
    REQUIRE_ANOTHER_USER();
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string folder = Folder(dir, "root-only", 0, 0755);
    const std::string kept = File(folder + "/kept.txt", "keep", 0, 0644);
    // Two different refusals: a new file needs write permission on the folder, while kept.txt
    // exists and its own 0644 mode keeps nobody from writing it.
    EXPECT_EQ(RunAsNobody([&] { return Save(folder + "/new.txt", "x"); }), kCreateRefused);
    EXPECT_EQ(RunAsNobody([&] { return Save(kept, "x"); }), kCreateRefused);
    EXPECT_EQ(ReadFile(kept), "keep");
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(SafeFile, RootSavingAUsersFileLeavesItTheirs)
{
    REQUIRE_ANOTHER_USER();
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string target = File((dir.Path() / "private.txt").string(), "old", kNobody, 0600);
    // This save runs as root, so a replacement file would belong to root unless the owner and
    // group are carried over. With mode 0600 the user would then be locked out of their own file,
    // which the last check tries as nobody.
    EXPECT_EQ(Save(target, "new"), kSaved);
    const struct stat after = StatOf(target);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNogroup);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(RunAsNobody([&] { return ReadFile(target) == "new" ? 0 : 1; }), 0) << "its owner can read it";
}

// Root's secrets and a shared folder beside them, in a folder every user may look into: what another
// user's planted link would aim at, and where it would be planted.
struct PlantingGround {
    std::string secrets;  ///< a folder of root's alone
    std::string secret;   ///< a file of root's alone in it, holding "root only"
    std::string shared;   ///< a sticky folder of root's that everyone may write
};

PlantingGround MakePlantingGround(const TempDir& dir, const std::string& secretName, const std::string& sharedName)
{
    chmod(dir.Path().c_str(), 0755);
    PlantingGround ground;
    ground.secrets = Folder(dir, "secrets", 0, 0700);
    ground.secret = File(ground.secrets + "/" + secretName, "root only", 0, 0600);
    ground.shared = Folder(dir, sharedName, 0, 01777);
    return ground;
}

TEST(SafeFile, LinksInASharedFolderAreFollowedOnlyAsTheKernelsGuardWouldFollowThem)
{
    REQUIRE_ANOTHER_USER();
    TempDir dir;
    const auto [secrets, secret, shared] = MakePlantingGround(dir, "shadow", "tmp");
    const std::string usersShared = Folder(dir, "users-tmp", kNobody, 01777);

    // Made by the user, as the user would plant them.
    auto plant = [](const std::string& to, const std::string& at) {
        return RunAsNobody([&] { return symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1; });
    };
    ASSERT_EQ(plant(secret, shared + "/log.txt"), 0);
    ASSERT_EQ(plant(secrets + "/made-through-a-link", shared + "/dangling.txt"), 0);

    EXPECT_EQ(Save(shared + "/log.txt", "the log"), kCreateRefused);
    EXPECT_EQ(ReadFile(secret), "root only");
    EXPECT_EQ(Save(shared + "/dangling.txt", "the log"), kCreateRefused);
    EXPECT_FALSE(std::filesystem::exists(secrets + "/made-through-a-link"));
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/log.txt"));
    EXPECT_EQ(EntriesIn(shared), 2u);

    // A link of root's own in the shared folder, one owned by the folder's owner, and the user's link
    // outside any shared folder are all followed.
    const std::string mine = File(secrets + "/mine.txt", "old", 0, 0600);
    std::filesystem::create_symlink(mine, shared + "/mine.txt");
    EXPECT_EQ(Save(shared + "/mine.txt", "one"), kSaved);
    EXPECT_EQ(ReadFile(mine), "one");
    ASSERT_EQ(plant(mine, usersShared + "/owners.txt"), 0);
    EXPECT_EQ(Save(usersShared + "/owners.txt", "two"), kSaved);
    EXPECT_EQ(ReadFile(mine), "two");
    const std::string plain = Folder(dir, "plain", kNobody, 0755);
    ASSERT_EQ(plant(mine, plain + "/link.txt"), 0);
    EXPECT_EQ(Save(plain + "/link.txt", "three"), kSaved);
    EXPECT_EQ(ReadFile(mine), "three");
    EXPECT_TRUE(std::filesystem::is_symlink(plain + "/link.txt"));
}

// The rule holds for a link anywhere in the path, not only the last part: a folder link another user
// planted in a shared folder would otherwise have root's save replace a file of that user's choosing.
TEST(SafeFile, AFolderLinkPlantedInTheMiddleOfThePathIsRefusedToo)
{
    REQUIRE_ANOTHER_USER();
    TempDir dir;
    const auto [secrets, secret, shared] = MakePlantingGround(dir, "passwd", "sticky");
    ASSERT_EQ(RunAsNobody([&] { return symlink(secrets.c_str(), (shared + "/sub").c_str()) == 0 ? 0 : 1; }), 0);

    EXPECT_EQ(Save(shared + "/sub/passwd", "planted"), kCreateRefused);
    EXPECT_EQ(Save(shared + "/sub/../sub/new.txt", "planted"), kCreateRefused);
    EXPECT_EQ(ReadFile(secret), "root only");
    EXPECT_FALSE(std::filesystem::exists(secrets + "/new.txt"));

    // Root's own folder link there is followed, as is the user's own link saved by the user.
    std::filesystem::create_symlink(secrets, shared + "/mine");
    EXPECT_EQ(Save(shared + "/mine/passwd", "root's"), kSaved);
    EXPECT_EQ(ReadFile(secret), "root's");
}

// The save looks at its path once and then works in the folder it found, whatever becomes of the
// path: here another user turns their folder into a link to root's own after the save has started,
// at the step where a save that went back through the path would follow it.
TEST(SafeFile, AFolderSwappedForALinkAfterTheCheckIsNotWhereTheSaveWrites)
{
    REQUIRE_ANOTHER_USER();
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string victim = Folder(dir, "victim", 0, 0700);
    const std::string sticky = Folder(dir, "sticky", 0, 01777);
    const std::string real = Folder(dir, "sticky/realdir", kNobody, 0777);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "through a temporary file");
        if (inPlace) {
            File(real + "/race.txt", "old", 0, 0666);
            ASSERT_EQ(link((real + "/race.txt").c_str(), (real + "/second.txt").c_str()), 0);
            File(victim + "/race.txt", "root's own", 0, 0600);
            setenv("XDG_STATE_HOME", (dir.Path() / "state").c_str(), 1);
        }
        SafeFile file(real + "/race.txt");
        EXPECT_EQ(file.InPlace(), inPlace);
        file.Write("the log");
        // Made by the other user, as they would make it, now that the path was checked.
        ASSERT_EQ(RunAsNobody([&] {
                      return rename(real.c_str(), (real + ".moved").c_str()) == 0 &&
                                     symlink(victim.c_str(), real.c_str()) == 0
                                 ? 0
                                 : 1;
                  }),
                  0);
        file.Commit();
        EXPECT_EQ(ReadFile(real + ".moved/race.txt"), "the log") << "not written where it was checked";
        EXPECT_EQ(ReadFile(victim + "/race.txt"), inPlace ? "root's own" : "") << "written through the link";
        EXPECT_EQ(EntriesIn(victim), inPlace ? 1u : 0u);
        // Back as it was, for the next case.
        std::filesystem::remove(real);
        std::filesystem::rename(real + ".moved", real);
    }
    unsetenv("XDG_STATE_HOME");
}

TEST(SafeFile, AnInPlaceWriteThatFailsPutsTheOldBytesBack)
{
    REQUIRE_ANOTHER_USER();
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string folder = Folder(dir, "root-only", 0, 0755);
    const std::string old(3000, 'o');
    const std::string target = File(folder + "/settings.INI", old, 0, 0666);
    const ino_t before = InodeOf(target);
    // Past 4096 bytes the disk is "full": the first bytes go in over the old ones, then it fails.
    const int result = hexpeek::test::RunWithFileSizeLimit(
        4096, [&] { return RunAsNobodyWithState(dir, [&] { return Save(target, std::string(10000, 'n')); }); });
    EXPECT_EQ(result, kWriteFailed);
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(InodeOf(target), before);

    // Abandoned after a write, with no failure: the old bytes are back too.
    EXPECT_EQ(RunAsNobodyWithState(dir,
                                   [&] {
                                       SafeFile file(target);
                                       file.Write(std::string(5000, 'p'));  // a whole block reaches the file, and goes
                                       return file.InPlace() ? 0 : 1;
                                   }),
              0);
    EXPECT_EQ(ReadFile(target), old);
}

// A write in place with nowhere to keep the old bytes would leave the file a mixture after a kill:
// it is refused before a byte changes, and says why, whatever stands where the state folder should.
TEST(SafeFile, AWriteInPlaceWithNoJournalIsRefusedAndTheFileIsUntouched)
{
    TempDir dir;
    const std::string old(100000, 'o');
    const std::string target = dir.Write("log.txt", old);
    ASSERT_EQ(link(target.c_str(), (dir.Path() / "second.txt").c_str()), 0);
    chmod(dir.Path().c_str(), 0755);
    chmod(target.c_str(), 0666);  // for the case as another user
    const std::string plainFile = dir.Write("plain", "not a folder");
    struct Case {
        const char* what;
        std::string state;  // XDG_STATE_HOME; empty: unset, with HOME unset too
    };
    const Case cases[] = {
        {"a plain file where the state folder goes", plainFile},
        {"a plain file in the state folder's path", plainFile + "/below"},
        {"no home at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = hexpeek::test::RunLimited(
            [] {},
            [&] {
                if (!c.state.empty()) {
                    setenv("XDG_STATE_HOME", c.state.c_str(), 1);
                } else {
                    unsetenv("XDG_STATE_HOME");
                    unsetenv("HOME");
                    // the user database still names a home: as another user, with none there
                    if (CanActAsAnotherUser() && (setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
                        return 100;
                    }
                }
                return Save(target, std::string(300000, 'n'));
            });
        EXPECT_EQ(result, kUnprotected);
        EXPECT_TRUE(ReadFile(target) == old);
        EXPECT_EQ(EntriesIn(dir.Path()), 3u) << "something was left beside the file";
    }
    // A full disk where the journal goes: refused too, and the target, elsewhere, untouched.
    const std::string full = Folder(dir, "full", 0, 0700);
    const int result = hexpeek::test::RunWithSmallTmpfs(full, 64 * 1024, [&] {
        setenv("XDG_STATE_HOME", full.c_str(), 1);
        return Save(target, std::string(300000, 'n'));
    });
    if (result == hexpeek::test::kNoPrivateMount) {
        GTEST_SKIP() << "the full-disk case needs a private tmpfs; CI runs as root and has one";
    }
    EXPECT_EQ(result, kUnprotected);
    EXPECT_TRUE(ReadFile(target) == old);
}

// The reason a save is refused is the system's own: on a read-only mount that, not a permission.
TEST(SafeFile, ASaveOnAReadOnlyMountGivesThatReason)
{
    TempDir dir;
    const std::string mounted = Folder(dir, "ro", 0, 0755);
    const int result = hexpeek::test::RunWithSmallTmpfs(mounted, 1 << 20, [&] {
        std::ofstream(mounted + "/log.txt") << "old";
        if (mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return hexpeek::test::kNoPrivateMount;
        }
        for (const char* name : {"/log.txt", "/new.txt"}) {
            try {
                SafeFile file(mounted + name);
                return 1;
            } catch (const FileFailure& refused) {
                if (refused.GetStep() != FileFailure::Step::Create || refused.SystemError() != EROFS) {
                    std::fprintf(stderr, "%s: %s\n", name, refused.what());
                    return 2;
                }
            }
        }
        return 0;
    });
    if (result == hexpeek::test::kNoPrivateMount) {
        GTEST_SKIP() << "needs a private mount; CI runs as root and has one";
    }
    EXPECT_EQ(result, 0);
}

// The temporary file has no name while it is written: a killed save leaves nothing behind (on tmpfs,
// no memory held), and a named one that a save killed while naming it left is removed by the next save.
TEST(SafeFile, AKilledSaveLeavesNoTemporaryFileAndAStaleNamedOneGoesAtTheNextSave)
{
    for (const std::filesystem::path& parent : {std::filesystem::temp_directory_path(), MemoryFolder()}) {
        SCOPED_TRACE(parent.string());
        TempDir dir(parent);
        const std::string target = dir.Write("log.txt", "old");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SafeFile file(target);
            file.Write(std::string(100000, 'k'));
            // SIGKILL cannot be caught, so no destructor runs and the save gets no chance to clean
            // up after itself.
            kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "the killed save left a file";
        EXPECT_EQ(ReadFile(target), "old");

        const std::string stale = dir.Write(".log.txt.hexpeek-AbC123", "stale");
        {
            SafeFile live(target);
            live.Write("live");
            // A second save runs from start to end while the first is still open. The count that
            // follows is 1, so the stale file is gone and the open save's temporary file has no
            // name in the folder.
            EXPECT_EQ(Save(target, "second"), kSaved);
            EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "the stale file went";
            live.Commit();
        }
        // The save that commits last wins: "live" replaces "second", though it was begun earlier.
        // It also shows that clearing the stale file did not harm the open save.
        EXPECT_EQ(ReadFile(target), "live");
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }
}

// Where no nameless file can be had, the temporary file has a name from the start, and a killed save
// leaves it: the next start removes it, and only what the program's own record says it made.
TEST(SafeFile, ANamedTemporaryAKillLeftGoesAtTheNextStartByTheProgramsRecord)
{
    TempDir dir;
    const std::string target = dir.Write("log.txt", "old");
    const std::string state = (dir.Path() / "state").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        if (!hexpeek::test::RefuseNamelessFiles()) {
            _exit(2);
        }
        SafeFile file(target);
        file.Write(std::string(1 << 20, 'k'));
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended with " << status;
    const std::string lookalike = dir.Write(".log.txt.hexpeek-Xy12Z9", "a file of the user's");
    // The target, the state folder, the lookalike, and the named temporary file.
    ASSERT_EQ(EntriesIn(dir.Path()), 4u) << "no named temporary file: were nameless files refused?";
    EXPECT_EQ(RecoverInterruptedWrites(state + "/hexpeek/").size(), 0u);
    EXPECT_EQ(EntriesIn(dir.Path()), 3u);
    EXPECT_EQ(ReadFile(lookalike), "a file of the user's") << "a file the program has no record of went";
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(state + "/hexpeek"), 0u) << "the record stayed";
}

TEST(SafeFile, ANewFileTakesTheUmaskWithoutTheUmaskBeingTouched)
{
    TempDir dir;
    const mode_t previous = umask(027);
    const std::string target = (dir.Path() / "new.txt").string();
    EXPECT_EQ(Save(target, "x"), kSaved);
    // `umask` can only be read by setting it, so this one call restores the old value and returns
    // the one in force, which is still 027 if the save left it alone.
    EXPECT_EQ(umask(previous), 027u);
    // A new file starts from 0666, and taking away 027 leaves 0640.
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
}
