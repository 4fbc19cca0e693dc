// The folder of a name and the extension rule, on this system's names and on drive-letter names.
#include <gtest/gtest.h>

#include "cp932.h"
#include "filename.h"

using namespace hexpeek;

// Runs ExtractFileDir and ChangeFileExt over tables of names, each paired with the rules it is
// judged under, so drive-letter names are tested on a POSIX system too. Names are bytes, and a
// separator's value can also be the second half of a character. The last case checks the path of
// the running program.
TEST(FileName, FolderOfAName)
{
    struct Case {
        std::string name;
        const PathRules* rules;
        std::string folder;
    };
    const std::string hyo = "\x95\x5C";  // 表, whose second byte is "\"
    // The separator before the last part is dropped unless it is the root: "/data/x.bin" gives
    // "/data", but "/x.bin" keeps "/" and "C:\x.bin" keeps "C:\", since "C:" alone means the
    // current folder of that drive.
    const Case cases[] = {
        {"/data/x.bin", &kPosixRules, "/data"},
        {"/x.bin", &kPosixRules, "/"},
        {"x.bin", &kPosixRules, ""},
        {"/data/" + hyo + "/a.txt", &kPosixRules, "/data/" + hyo},
        {"data/sub/", &kPosixRules, "data/sub"},
        {"C:\\data\\x.bin", &kDriveRules, "C:\\data"},
        {"C:\\x.bin", &kDriveRules, "C:\\"},
        {"C:x.bin", &kDriveRules, "C:"},
        {"x.bin", &kDriveRules, ""},
        {"D:\\" + hyo + "\\a.txt", &kDriveRules, "D:\\" + hyo},
        {"D:\\" + hyo + "a.txt", &kDriveRules, "D:\\"},  // the 0x5C inside 表 separates nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFileDir(c.name, *c.rules), c.folder);
    }
}

TEST(FileName, ExtensionIsReplacedOrAppended)
{
    struct Case {
        const char* name;
        const PathRules* rules;
        const char* result;
    };
    // Only a dot in the last part starts an extension: "/opt.old/finder" gets ".INI" appended and
    // is not cut at ".old".
    const Case cases[] = {
        {"/opt/finder.exe", &kPosixRules, "/opt/finder.INI"},
        {"build/hexpeek", &kPosixRules, "build/hexpeek.INI"},
        {"/opt.old/finder", &kPosixRules, "/opt.old/finder.INI"},
        {"C:\\Tools\\finder.exe", &kDriveRules, "C:\\Tools\\finder.INI"},
        {"C:\\Tools\\finder", &kDriveRules, "C:\\Tools\\finder.INI"},
        {"C:\\Tools.old\\finder", &kDriveRules, "C:\\Tools.old\\finder.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChangeFileExt(c.name, ".INI", *c.rules), c.result);
    }
}

TEST(FileName, ModuleFileNameIsThisTestProgram)
{
    const std::string path = GetModuleFileNameA();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("core_tests"), std::string::npos);
}
