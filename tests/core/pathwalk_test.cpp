// The walk over a path's links: where each kind of path leads, and the links the shared-folder rule refuses.
#include "pathwalk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "asuser.h"
#include "syscallfilter.h"
#include "tempdir.h"

namespace hexpeek {
namespace {

using test::TempDir;

/// The errno the walk of `path` throws, or 0 when it answers.
int WalkError(const std::string& path)
{
    try {
        (void)FollowProtectedLinks(path);
    } catch (const std::system_error& failure) {
        return failure.code().value();
    }
    return 0;
}

TEST(PathWalk, FollowsLinksInEveryPartAndTakesDotsAsTheLinksLeftThem)
{
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.Path()).string();
    std::filesystem::create_directories(root + "/a/b");
    dir.Write("a/b/f.txt", "x");
    std::filesystem::create_symlink("a/b", root + "/ab");               // relative, in the middle
    std::filesystem::create_symlink(root + "/a", root + "/abs");        // absolute
    std::filesystem::create_symlink("f.txt", root + "/a/b/last");       // the last part
    std::filesystem::create_symlink("../a/b/../b", root + "/a/dotty");  // dots inside a target
    std::filesystem::create_symlink("loop", root + "/loop");
    struct Case {
        std::string path;
        std::string leadsTo;
    };
    const Case cases[] = {
        {root + "/ab/f.txt", root + "/a/b/f.txt"},
        {root + "/abs/b/f.txt", root + "/a/b/f.txt"},
        {root + "/ab/last", root + "/a/b/f.txt"},
        {root + "/a/dotty/f.txt", root + "/a/b/f.txt"},
        {root + "/ab/../b/f.txt", root + "/a/b/f.txt"},       // ".." after a link: the link's target's parent
        {root + "/./a//b/./new.txt", root + "/a/b/new.txt"},  // a last part still to be made
        {"/", "/"},
        {"/..", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FollowProtectedLinks(c.path), c.leadsTo);
    }
    EXPECT_EQ(WalkError(root + "/loop"), ELOOP);
    EXPECT_EQ(WalkError(root + "/a/b/f.txt/x"), ENOTDIR);
    EXPECT_EQ(WalkError(root + "/missing/x"), ENOENT);
}

TEST(PathWalk, ARelativePathStaysRelative)
{
    TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    std::filesystem::create_directory("d");
    std::filesystem::create_symlink("d", "ld");
    EXPECT_EQ(FollowProtectedLinks("ld/x.txt"), "d/x.txt");
    EXPECT_EQ(FollowProtectedLinks("x.txt"), "x.txt");
    EXPECT_EQ(FollowProtectedLinks("../x.txt"), "../x.txt");
    std::filesystem::current_path(before);
}

TEST(PathWalk, ALinkInASharedFolderIsFollowedOnlyWhenItsOwnerIsTrusted)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to make links of another user; the CI run has it, so it runs there";
    }
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.Path()).string();
    chmod(root.c_str(), 0755);
    std::filesystem::create_directory(root + "/target");
    std::filesystem::create_directory(root + "/sticky");
    chmod((root + "/sticky").c_str(), 01777);
    std::filesystem::create_directory(root + "/users-sticky");
    chmod((root + "/users-sticky").c_str(), 01777);
    ASSERT_EQ(chown((root + "/users-sticky").c_str(), test::kNobody, test::kNogroup), 0);
    std::filesystem::create_directory(root + "/open");
    chmod((root + "/open").c_str(), 0777);  // writable by all, but not sticky
    auto link = [&](const std::string& at, uid_t owner) {
        std::filesystem::create_symlink(root + "/target", at);
        EXPECT_EQ(lchown(at.c_str(), owner, owner), 0);
    };
    link(root + "/sticky/users", test::kNobody);
    link(root + "/sticky/roots", 0);
    link(root + "/users-sticky/owners", test::kNobody);
    link(root + "/open/users", test::kNobody);
    EXPECT_EQ(WalkError(root + "/sticky/users/f"), EACCES);
    EXPECT_EQ(WalkError(root + "/sticky/users"), EACCES);
    EXPECT_EQ(FollowProtectedLinks(root + "/sticky/roots/f"), root + "/target/f");
    EXPECT_EQ(FollowProtectedLinks(root + "/users-sticky/owners/f"), root + "/target/f");
    EXPECT_EQ(FollowProtectedLinks(root + "/open/users/f"), root + "/target/f");
    // The user's own link is the user's to follow.
    EXPECT_EQ(
        test::RunAsNobody([&] { return FollowProtectedLinks(root + "/sticky/users/f") == root + "/target/f" ? 0 : 1; }),
        0);
}

// A path opened following no link: a link at its end or in its middle fails the open, a ".." after
// a link too, and the link itself can be looked at. The same
// with openat2 and without it (refused here as an older kernel lacks it), on this machine either way.
TEST(PathWalk, APathOpenedFollowingNoLinkFailsAtAnyLinkWithOrWithoutOpenat2)
{
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.Path()).string();
    std::filesystem::create_directories(root + "/a/b");
    std::ofstream(root + "/a/b/f") << "x";
    std::filesystem::create_directory_symlink(root + "/a", root + "/link-to-a");
    std::filesystem::create_symlink(root + "/a/b/f", root + "/a/b/link-to-f");
    struct Case {
        const char* path;
        int flags;
        int error;  // 0: opens
    };
    const Case cases[] = {
        {"a/b/f", O_RDONLY, 0},
        {"a/b", O_RDONLY | O_DIRECTORY, 0},
        {"", O_RDONLY | O_DIRECTORY, 0},
        {"a/b/link-to-f", O_RDONLY, ELOOP},
        {"link-to-a/b/f", O_RDONLY, ELOOP},
        {"a/../a/b/f", O_RDONLY, 0},
        {"a/b/../../a/b/f", O_RDONLY, 0},
        {"a/b/link-to-f/../f", O_RDONLY, ELOOP},
        {"a/b/none", O_RDONLY, ENOENT},
        {"a/b/link-to-f", O_PATH | O_NOFOLLOW, 0},  // the link itself, looked at, not followed
    };
    const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const bool withOpenat2 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (withOpenat2 ? " with openat2" : " without openat2"));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (!withOpenat2 && !test::RefuseSystemCall(SYS_openat2, ENOSYS)) {
                    _exit(100);
                }
                try {
                    const int fd = OpenFollowingNoLink(folder, c.path, c.flags);
                    struct stat info {};
                    const bool linkAsked = (c.flags & O_PATH) != 0;
                    if (fstat(fd, &info) != 0 || S_ISLNK(info.st_mode) != linkAsked) {
                        _exit(98);
                    }
                    _exit(c.error == 0 ? 0 : 99);
                } catch (const std::system_error& refused) {
                    // Without openat2 a link met mid-way reads as no folder.
                    const int error = refused.code().value();
                    _exit(error == c.error || (!withOpenat2 && c.error == ELOOP && error == ENOTDIR) ? 0 : error);
                }
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "answered " << WEXITSTATUS(status);
        }
    }
    close(folder);
}

}  // namespace
}  // namespace hexpeek
