// Directory search: literal names, wildcards in the last part, folders, and names with no file.
#include <gtest/gtest.h>

#include <filesystem>

#include "cp932.h"
#include "findfile.h"
#include "tempdir.h"

using namespace hexpeek;
using hexpeek::test::TempDir;

namespace {

/// The names and sizes a search for `name` gives, in order.
std::vector<std::pair<std::string, std::uint64_t>> Found(const std::string& name)
{
    std::vector<std::pair<std::string, std::uint64_t>> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(name, data);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        found.emplace_back(data.cFileName, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    } while (FindNextFileA(search, data));
    FindClose(search);
    return found;
}

}  // namespace

TEST(FindFile, MatchesLiteralNamesWildcardsAndFolders)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    dir.Write("a.bin", "123");
    dir.Write("ab.bin", "12345");
    dir.Write("b.txt", "");
    const std::string hyo = cp932::Text("表");
    std::filesystem::create_directory(dir.Path() / "表");
    dir.Write("表/c.bin", "1");

    using Result = std::vector<std::pair<std::string, std::uint64_t>>;
    EXPECT_EQ(Found(root + "/a.bin"), (Result{{"a.bin", 3}}));
    EXPECT_EQ(Found(root + "/*.bin"), (Result{{"a.bin", 3}, {"ab.bin", 5}}));
    EXPECT_EQ(Found(root + "/?.*"), (Result{{"a.bin", 3}, {"b.txt", 0}}));
    EXPECT_EQ(Found(root + "/" + hyo), (Result{{hyo, 0}}));  // a folder is its own entry, size 0
    EXPECT_EQ(Found(root + "/?/c.bin"), Result{});           // wildcards count in the last part only
    EXPECT_EQ(Found(root + "/" + hyo + "/?.bin"), (Result{{"c.bin", 1}}));
    EXPECT_EQ(Found(root + "/missing"), Result{});
    EXPECT_EQ(Found(root + "/"), Result{});
    EXPECT_EQ(Found(""), Result{});
    EXPECT_EQ(Found(root + "/a.bin\xFF"), Result{});  // not code page 932: never any file
}

TEST(FindFile, ReportsSizesOfFourGigabytesInTheUpperHalf)
{
    TempDir dir;
    const std::string big = dir.Sparse("big", 4294967296u + 5u);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(big, data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    FindClose(search);
}
