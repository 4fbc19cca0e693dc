// The walk over a path's links: where each kind of path leads, and the links the shared-folder rule refuses.
#include "pathwalk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "asuser.h"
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

// A path is one nobody untrusted can redirect unless some part of it lies in a shared folder and
// belongs to someone else than this user and that folder's owner (or a link the rule refuses lies in
// its way): only that someone could put a link in its place.
TEST(PathWalk, APathNobodyUntrustedCanRedirectIsToldApart)
{
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.Path()).string();
    chmod(root.c_str(), 0755);
    std::filesystem::create_directories(root + "/plain/below");
    std::filesystem::create_directory(root + "/sticky");
    chmod((root + "/sticky").c_str(), 01777);
    std::filesystem::create_directories(root + "/sticky/mine/below");
    EXPECT_TRUE(PassesOnlyTrustedParts("/usr"));
    EXPECT_TRUE(PassesOnlyTrustedParts("/"));
    EXPECT_TRUE(PassesOnlyTrustedParts(root + "/plain/below"));
    EXPECT_TRUE(PassesOnlyTrustedParts(root + "/sticky/mine/below"));  // this user's own entry
    EXPECT_FALSE(PassesOnlyTrustedParts(root + "/missing/folder"));
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to make entries of another user; the CI run has it, so it runs there";
    }
    std::filesystem::create_directories(root + "/sticky/theirs/below");
    ASSERT_EQ(chown((root + "/sticky/theirs").c_str(), test::kNobody, test::kNogroup), 0);
    std::filesystem::create_directory(root + "/their-sticky");
    chmod((root + "/their-sticky").c_str(), 01777);
    ASSERT_EQ(chown((root + "/their-sticky").c_str(), test::kNobody, test::kNogroup), 0);
    std::filesystem::create_directory(root + "/their-sticky/owners");
    ASSERT_EQ(chown((root + "/their-sticky/owners").c_str(), test::kNobody, test::kNogroup), 0);
    std::filesystem::create_symlink(root + "/sticky/theirs/below", root + "/plain/to-theirs");
    EXPECT_FALSE(PassesOnlyTrustedParts(root + "/sticky/theirs"));
    EXPECT_FALSE(PassesOnlyTrustedParts(root + "/sticky/theirs/below"));
    EXPECT_FALSE(PassesOnlyTrustedParts(root + "/plain/to-theirs"));     // where the link leads counts
    EXPECT_TRUE(PassesOnlyTrustedParts(root + "/their-sticky/owners"));  // the shared folder's owner's
    // As nobody, nobody's entry is trusted and root's is: the folder's owner is root.
    EXPECT_EQ(test::RunAsNobody([&] { return PassesOnlyTrustedParts(root + "/sticky/theirs/below") ? 0 : 1; }), 0);
    EXPECT_EQ(test::RunAsNobody([&] { return PassesOnlyTrustedParts(root + "/plain/below") ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace hexpeek
