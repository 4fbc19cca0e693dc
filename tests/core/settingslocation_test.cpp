// Where the settings file lives: beside the program, or in the user's folder when the program's is closed to them.
#include "settingslocation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "asuser.h"
#include "cp932.h"
#include "tempdir.h"
#include "tinifile.h"

using namespace hexpeek;
using hexpeek::test::ReadFile;
using hexpeek::test::TempDir;

namespace {

// Checks where settings go by calling LocateSettings with a program path and a made-up
// environment, then comparing the path and the inUserFolder flag it returns. Environment turns a
// map into the lookup that answers for the variables, so the real environment does not decide a
// case. Folders are built in a TempDir with chosen modes first, because the answer depends on what
// the calling user may write. Cases that need a second user go through RunAsNobody, whose callback
// answers 0 for success.
EnvironmentLookup Environment(const std::map<std::string, std::string>& values)
{
    // The lambda keeps its own copy of the map, so the pointers it hands out outlive a temporary
    // argument such as {{"HOME", "/h"}}.
    return [values](const char* name) -> const char* {
        const auto found = values.find(name);
        // A missing name gives null, as getenv does, which differs from a variable set to nothing.
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

}  // namespace

TEST(SettingsLocation, ANormalUserOfAnInstalledProgramGetsTheirOwnFolder)
{
    // Two users are needed: root owns the folders, and nobody, who may not write those of mode
    // 0755, asks for the path.
    if (!hexpeek::test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to act as user nobody; the CI run has it, so it runs there";
    }
    TempDir dir;
    // Nobody must pass through this folder to reach the ones below it.
    chmod(dir.Path().c_str(), 0755);
    const std::string bin = (dir.Path() / "usr-bin").string();
    std::filesystem::create_directory(bin);  // root's, 0755: like /usr/bin
    const std::string withFile = (dir.Path() / "with-file").string();
    std::filesystem::create_directory(withFile);
    dir.Write("with-file/hexpeek.INI", "[Size]\r\n");
    const std::string open = (dir.Path() / "open").string();
    std::filesystem::create_directory(open);
    // chmod sets the mode exactly; a mode given at creation would be cut by the umask.
    chmod(open.c_str(), 0777);

    struct Case {
        const char* what;
        std::string executable;
        std::map<std::string, std::string> environment;
        std::string path;
        bool inUserFolder;
    };
    // Nothing creates /cfg or /h here; the expected answer is only a name built from the variable,
    // so HOME=/h gives /h plus .config/hexpeek/hexpeek.INI.
    const Case cases[] = {
        {"a folder only root may write: XDG_CONFIG_HOME",
         bin + "/hexpeek",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/h"}},
         "/cfg/hexpeek/hexpeek.INI",
         true},
        {"no XDG_CONFIG_HOME: ~/.config", bin + "/hexpeek", {{"HOME", "/h"}}, "/h/.config/hexpeek/hexpeek.INI", true},
        {"a relative XDG_CONFIG_HOME counts for nothing",
         bin + "/hexpeek",
         {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}},
         "/h/.config/hexpeek/hexpeek.INI",
         true},
        {"the extension is replaced", bin + "/hexpeek.bin", {{"HOME", "/h"}}, "/h/.config/hexpeek/hexpeek.INI", true},
        {"a file beside the program keeps its place",
         withFile + "/hexpeek",
         {{"HOME", "/h"}},
         withFile + "/hexpeek.INI",
         false},
        {"a folder the user may write keeps its place",
         open + "/hexpeek",
         {{"HOME", "/h"}},
         open + "/hexpeek.INI",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = hexpeek::test::RunAsNobody([&] {
            const SettingsLocation location = LocateSettings(c.executable, Environment(c.environment));
            return location.path == c.path && location.inUserFolder == c.inUserFolder ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
    }
}

TEST(SettingsLocation, AProgramFolderWithoutACodePage932NameStillGetsItsOwnFile)
{
    TempDir dir;
    // An emoji has no code page 932 form; the bytes after it are not UTF-8 at all.
    const std::string folder = (dir.Path() / "\xF0\x9F\x93\xA6 tools\xFF").string();
    // The raw bytes form a valid Linux folder name, since only NUL and the slash are barred.
    std::filesystem::create_directory(folder);
    // With no variables at all, the path can only come from the program's folder.
    const SettingsLocation location = LocateSettings(folder + "/hexpeek", Environment({}));
    EXPECT_EQ(location.path, folder + "/hexpeek.INI");
    EXPECT_FALSE(location.inUserFolder);
    // Only the shown name is converted: the mark stands in for what has no form, while the
    // readable part stays.
    EXPECT_NE(location.shownName.find(cp932::kUnrepresentableMark), std::string::npos);
    EXPECT_NE(location.shownName.find(" tools"), std::string::npos);

    TIniFile ini(SafeFile::SystemPath{location.path}, location.shownName);
    ini.WriteString("Size", "Width", "640");
    EXPECT_EQ(ReadFile(location.path), "[Size]\r\nWidth=640\r\n");
    // A file of this name would mean that the folder and the program's name were lost on the way
    // to the write.
    EXPECT_FALSE(std::filesystem::exists("./.INI"));
}

TEST(SettingsLocation, TheUsersFolderIsMadeForTheirEyesOnly)
{
    TempDir dir;
    SettingsLocation location;
    // Neither home nor .config exists yet, so the whole chain has to be created.
    location.path = (dir.Path() / "home/.config/hexpeek/hexpeek.INI").string();
    location.inUserFolder = true;
    EXPECT_TRUE(MakeSettingsFolder(location));
    struct stat info {};
    ASSERT_EQ(stat((dir.Path() / "home/.config/hexpeek").c_str(), &info), 0);
    // st_mode also carries the file type, which the mask removes: 040700 becomes 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeSettingsFolder(location)) << "a folder that is there already is fine";
}

// An installed copy (the package, `cmake --install`) never keeps its settings beside itself, even
// where the user may write its folder, as root may write /usr/bin: no package owns such a file.
TEST(SettingsLocation, AnInstalledCopyKeepsThemInTheUsersFolderForEveryUser)
{
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::filesystem::path prefix = dir.Path() / "prefix";
    std::filesystem::create_directories(prefix / "bin");
    chmod((prefix / "bin").c_str(), 0777);  // open to every user, so only the marker decides
    const std::string program = (prefix / "bin/hexpeek").string();
    dir.Write("prefix/bin/hexpeek", "");
    EXPECT_FALSE(IsInstalledCopy(program));
    EXPECT_EQ(LocateSettings(program, Environment({{"HOME", "/h"}})).path, (prefix / "bin/hexpeek.INI").string());

    std::filesystem::create_directories(prefix / "share/hexpeek/installed-copy");
    EXPECT_FALSE(IsInstalledCopy(program)) << "a folder of the marker's name is no marker";
    // The folder has to go first, as no file can be created under a name that a folder holds.
    std::filesystem::remove(prefix / "share/hexpeek/installed-copy");
    dir.Write("prefix/share/hexpeek/installed-copy", "");
    EXPECT_TRUE(IsInstalledCopy(program));
    dir.Write("prefix/bin/hexpeek.INI", "[Size]\r\n");  // even a file already there is left alone

    // One check serves both users, so they are held to the same three answers.
    const auto check = [&] {
        const SettingsLocation inConfig = LocateSettings(program, Environment({{"XDG_CONFIG_HOME", "/cfg"}}));
        const SettingsLocation inHome = LocateSettings(program, Environment({{"HOME", "/h"}}));
        // The real home folder is unknown here, so the test asks only that the path lies outside
        // the prefix and ends as expected.
        const SettingsLocation fromUserDatabase = LocateSettings(program, Environment({}));
        return inConfig.path == "/cfg/hexpeek/hexpeek.INI" && inConfig.inUserFolder &&
                       inHome.path == "/h/.config/hexpeek/hexpeek.INI" && inHome.inUserFolder &&
                       fromUserDatabase.path.rfind(prefix.string(), 0) != 0 &&
                       fromUserDatabase.path.ends_with("/.config/hexpeek/hexpeek.INI")
                   ? 0
                   : 1;
    };
    EXPECT_EQ(check(), 0) << "as this user (uid " << getuid() << ")";
    if (hexpeek::test::CanActAsAnotherUser()) {
        EXPECT_EQ(hexpeek::test::RunAsNobody(check), 0) << "as user nobody";
    } else {
        std::cout << "[ NOTE ] not root: the case of a second user (nobody) was not run\n";
    }
}
