// The settings file: the integer rules, reading, and writes that keep every other line byte for byte.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "asuser.h"
#include "cp932.h"
#include "filefailure.h"
#include "filesizelimit.h"
#include "tempdir.h"
#include "tinifile.h"

using namespace hexpeek;
using hexpeek::test::ReadFile;
using hexpeek::test::RunWithFileSizeLimit;
using hexpeek::test::TempDir;

// Each row that breaks a rule must come back as the fallback 450, and no accepted row has that
// value, so a rejection cannot pass for a parsed number.
TEST(IniInteger, RulesOfTheIntegerReader)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Decimal text must fit a signed 32-bit integer: 2147483647 passes and 2147483648 falls back.
    // Hex text is held to 32 bits instead and taken as a bit pattern, so $FFFFFFFF is -1 while the
    // nine digits of $123456789 fall back. Blanks are skipped in front but not behind, and a sign
    // does not go together with a hex prefix.
    const Case cases[] = {
        {"-20", -20},
        {"0x200", 512},
        {"0X200", 512},
        {"$200", 512},
        {"x1F", 31},
        {"abc", 450},
        {"12px", 450},
        {"2147483648", 450},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"-2147483649", 450},
        {"", 450},
        {"+7", 7},
        {"  42", 42},
        {"42 ", 450},
        {"$FFFFFFFF", -1},
        {"$123456789", 450},
        {"0x", 450},
        {"$", 450},
        {"-$10", 450},
        {"0x-1", 450},
        {"007", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniTextToInteger(c.text, 450), c.value) << '"' << c.text << '"';
    }
}

TEST(IniFile, ReadsValuesSectionsAndDefaults)
{
    TempDir dir;
    // Longer than the 2047 bytes that ReadString hands back, so the Long section shows the cut.
    const std::string longValue(3000, 'v');
    // The top line has blanks around the equals sign and after the number. IniTextToInteger turns
    // down a trailing blank, as "42 " shows, so the value has to lose its blanks before it is
    // converted.
    const std::string path = dir.Write("s.INI", "; a comment\r\n[FileInfo]\r\nOpenPath=" + cp932::Text("/データ/表") +
                                                    "\r\n"
                                                    "[position]\r\ntop = -20 \r\nEmpty=\r\n[Long]\r\nValue=" +
                                                    longValue + "\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("FileInfo", "OpenPath", "d"), cp932::Text("/データ/表"));
    EXPECT_EQ(ini.ReadInteger("POSITION", "Top", 0), -20);    // names match without regard to case
    EXPECT_EQ(ini.ReadString("Position", "Empty", "d"), "");  // present but empty is not missing
    EXPECT_EQ(ini.ReadString("Position", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Nowhere", "Top", "d"), "d");
    EXPECT_EQ(ini.ReadString("Long", "Value", "d"), longValue.substr(0, 2047));
    // A path with no file behind it opens without an exception and answers with the defaults.
    EXPECT_EQ(TIniFile(dir.Path().string() + "/none.INI").ReadString("FileInfo", "OpenPath", "d"), "d");
    EXPECT_EQ(TIniFile(dir.Path().string()).ReadString("FileInfo", "OpenPath", "d"), "d");  // a folder
}

TEST(IniFile, WritesChangeOnlyTheirOwnLine)
{
    TempDir dir;
    const std::string original =
        "; settings\r\n[FileInfo]\r\nOpenPath=/old\r\nOther=1\r\n\r\n[Hidden]\r\nEnterAction=Clear+Search\r\n"
        "[Size]\r\nwidth=10\r\n\r\n";
    const std::string path = dir.Write("s.INI", original);
    TIniFile ini(path);
    // The names given differ in case from those in the file. The match must find the existing
    // lines and keep their spelling, so OpenPath and width stay as they were and only the text
    // after the equals sign changes.
    ini.WriteString("fileinfo", "openpath", "/new");
    ini.WriteInteger("Size", "Width", -3);
    ini.WriteInteger("Size", "Height", 210);  // missing key: at the end of its section
    ini.WriteInteger("Position", "Top", 5);   // missing section: at the end of the file
    // Outside an update each write reaches the disk before it returns, so the file can be compared
    // while the object still lives. Height lands before the blank line that closes Size, not after
    // it, and the new section follows that blank line.
    EXPECT_EQ(ReadFile(path),
              "; settings\r\n[FileInfo]\r\nOpenPath=/new\r\nOther=1\r\n\r\n[Hidden]\r\nEnterAction=Clear+Search\r\n"
              "[Size]\r\nwidth=-3\r\nHeight=210\r\n\r\n[Position]\r\nTop=5\r\n");
}

// A value is one line: one holding a line break or a NUL would add lines of its own (a whole section
// and its keys), so it is not written, and the key keeps what it held.
TEST(IniFile, AValueWithALineBreakOrANulIsNeverWritten)
{
    TempDir dir;
    const std::string original = "[FileInfo]\r\nOpenPath=/old\r\n";
    const std::string path = dir.Write("s.INI", original);
    TIniFile ini(path);
    // The third value needs its length of 4 spelled out, because a string built from the bare
    // literal would end at the NUL and hold just "/a".
    for (const std::string& value :
         {std::string("/inj\n[Hidden]\nEnterAction=Clear+Search"), std::string("/a\rb"), std::string("/a\0b", 4)}) {
        // OpenPath exists and Other does not, so both ways of writing are tried: replacing a line
        // and adding one. Neither throws; the value is dropped silently.
        ini.WriteString("FileInfo", "OpenPath", value);
        ini.WriteString("FileInfo", "Other", value);
        EXPECT_EQ(ReadFile(path), original);
        // The copy in memory must refuse the value as well, or a later write of another key would
        // carry it to the disk.
        EXPECT_EQ(ini.ReadString("FileInfo", "OpenPath", ""), "/old");
    }
}

TEST(IniFile, CreatesAMissingFileAndKeepsALastLineWithoutLineEnd)
{
    TempDir dir;
    const std::string created = dir.Path().string() + "/new.INI";
    TIniFile fresh(created);
    // The first write creates both the file and the section. The second adds its section straight
    // after, with CR LF line ends and no blank line between.
    fresh.WriteString("FileInfo", "OpenPath", "/x");
    fresh.WriteInteger("Position", "Top", 0);
    EXPECT_EQ(ReadFile(created), "[FileInfo]\r\nOpenPath=/x\r\n[Position]\r\nTop=0\r\n");

    // The lines of this file end in a bare LF, and added lines must follow that instead of
    // bringing in CR LF.
    const std::string unix = dir.Write("unix.INI", "[A]\nk=1\n[B]\nj=2");
    TIniFile ini(unix);
    ini.WriteString("A", "n", "3");
    EXPECT_EQ(ReadFile(unix), "[A]\nk=1\nn=3\n[B]\nj=2");  // the last line is not touched
    // Here the new key goes after the unfinished last line, so "j=2" must first get its line end;
    // otherwise the two would run together as "j=2m=4".
    ini.WriteString("B", "m", "4");
    EXPECT_EQ(ReadFile(unix), "[A]\nk=1\nn=3\n[B]\nj=2\nm=4\n");
}

TEST(IniFile, AFailedWriteNamesTheFileAndLeavesItAlone)
{
    TempDir dir;
    const std::string folder = dir.Path().string() + "/s.INI";
    // A folder stands where the settings file should be, so opening has nothing to read and the
    // write cannot put a file in its place.
    std::filesystem::create_directory(folder);
    TIniFile ini(folder);
    try {
        ini.WriteString("FileInfo", "OpenPath", "/x");
        FAIL() << "the write into a folder went through";
    } catch (const FileFailure& error) {
        EXPECT_EQ(error.GetStep(), FileFailure::Step::Write);
        EXPECT_EQ(error.Name(), folder);
        EXPECT_NE(error.SystemError(), 0);  // the system's reason is kept for the edge that words it
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temporary file left
}

TEST(IniFile, OddFilesAreReadAndRewrittenWithoutLoss)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::string content;
        std::string width;  ///< what Width reads as before the write
    };
    // ReadString cuts a value at 2047 bytes, but a rewrite has to carry the full 100,000. The cut
    // may touch just the answer, not the text that is kept.
    const std::string longLine = "Junk=" + std::string(100000, 'j');
    std::string big;
    for (int i = 0; big.size() < 10'000'000; ++i) {
        big += "[S" + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n";
    }
    // The length 29 keeps the bytes behind the NUL: 8 for the section line, 10 for the Note line
    // and 11 for the Width line.
    const Case cases[] = {
        {"a NUL byte", std::string("[Size]\r\nNote=a\0b\r\nWidth=300\r\n", 29), "300"},
        {"lines of 100,000 bytes", "[Size]\r\n" + longLine + "\r\nWidth=" + std::string(100000, '7') + "\r\n",
         std::string(2047, '7')},
        {"10 MB", big + "[Size]\r\nWidth=640\r\n", "640"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("odd.INI", c.content);
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("Size", "Width", "none"), c.width);
        // In each case Size is the last section and has no Height, so the new line belongs at the
        // very end. That is what allows the old content to be compared as an unchanged prefix.
        ini.WriteInteger("Size", "Height", 210);
        const std::string after = ReadFile(path);
        // Everything that stood there is still there, in place, with the new key after it.
        EXPECT_EQ(after.substr(0, c.content.size()), c.content);
        EXPECT_EQ(after.substr(c.content.size()), "Height=210\r\n");
    }
}

TEST(IniFile, AWriteOnAFullDiskLeavesTheOldFileByteForByte)
{
    TempDir dir;
    // The file is 12 + 15 + 8002 = 8029 bytes, and the new value is as long as the old one, so the
    // rewritten text cannot fit under the limit of 4096.
    const std::string old = "[FileInfo]\r\nOpenPath=/old\r\n" + std::string(8000, ';') + "\r\n";
    const std::string path = dir.Write("full.INI", old);
    // The outcome comes back as a number: 0 for the expected failure, 2 for a FileFailure with
    // other details, 1 if the write went through.
    const int failure = RunWithFileSizeLimit(4096, [&] {
        try {
            TIniFile(path).WriteString("FileInfo", "OpenPath", "/new");
        } catch (const FileFailure& error) {
            return error.GetStep() == FileFailure::Step::Write && error.Name() == path && error.SystemError() == EFBIG
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(ReadFile(path), old);
    // The one entry is the settings file itself; a half-written temporary file left in the folder
    // would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(IniFile, DoubleByteNamesMatchExactlyEvenWhenTheirSecondByteLooksLikeABracketOrALetter)
{
    TempDir dir;
    const std::string zo = cp932::Text("ゾ");  // 83 5D: its second byte is "]"
    const std::string a = cp932::Text("ア");   // 83 41: "A"
    const std::string di = cp932::Text("ヂ");  // 83 61: "a"
    const std::string path = dir.Write("j.INI", "[" + zo + "]\r\nKey=1\r\n" + a + "=2\r\n");
    TIniFile ini(path);
    // A parser that looked for the first "]" byte would end the section name in the middle of this
    // character and not find the section.
    EXPECT_EQ(ini.ReadString(zo, "Key", "d"), "1");
    EXPECT_EQ(ini.ReadString(zo, a, "d"), "2");
    // The two names differ only in 41 against 61, the codes of "A" and "a". Folding case byte by
    // byte would make them equal and answer "2" here.
    EXPECT_EQ(ini.ReadString(zo, di, "d"), "d");
    // Writing has to match names by the same rule; a miss would append a second section instead of
    // changing Key.
    ini.WriteString(zo, "Key", "3");
    EXPECT_EQ(ReadFile(path), "[" + zo + "]\r\nKey=3\r\n" + a + "=2\r\n");
}

namespace {

// Whether writing one value to `path` fails with the write error; answers 0 when it does.
int WriteIsRefused(const std::string& path)
{
    // Opening stands inside the try too, so a FileFailure from either step is judged. The answer
    // is 1 when the write went through and 2 when the failure names another step or file.
    try {
        TIniFile ini(path);
        ini.WriteString("FileInfo", "OpenPath", "/new");
    } catch (const FileFailure& error) {
        return error.GetStep() == FileFailure::Step::Write && error.Name() == path ? 0 : 2;
    }
    return 1;
}

}  // namespace

TEST(IniFile, AFileThatExistsButCannotBeReadIsNeverWrittenOver)
{
    TempDir dir;
    // Another user needs search permission on the folder to reach a file in it by path.
    chmod(dir.Path().c_str(), 0755);
    const std::string settings = "[FileInfo]\r\nOpenPath=/old\r\n[Size]\r\nWidth=640\r\n";

    // Writable but not readable for the user who runs the program.
    const std::string writeOnly = dir.Write("write-only.INI", settings);
    if (hexpeek::test::CanActAsAnotherUser()) {
        // Root is not held back by permission bits, so the file is given to nobody, with write
        // permission alone, and the attempt is made as that user.
        chown(writeOnly.c_str(), hexpeek::test::kNobody, hexpeek::test::kNogroup);
        chmod(writeOnly.c_str(), 0200);
        EXPECT_EQ(hexpeek::test::RunAsNobody([&] { return WriteIsRefused(writeOnly); }), 0);
        EXPECT_EQ(ReadFile(writeOnly), settings);
    } else {
        // This counts as a failure but does not leave the test, so the cases below still run.
        ADD_FAILURE() << "the write-only case needs root to act as user nobody";
    }

    // A link to an endless device: read as defaults at once, and left alone.
    const std::string device = (dir.Path() / "device.INI").string();
    // Reading /dev/zero never comes to an end, so a reader that went on to the end of the file
    // would hang here.
    std::filesystem::create_symlink("/dev/zero", device);
    EXPECT_EQ(TIniFile(device).ReadString("Size", "Width", "default"), "default");
    EXPECT_EQ(WriteIsRefused(device), 0);
    // Replacing the path with a new file would have left a regular file where the link was.
    EXPECT_TRUE(std::filesystem::is_symlink(device));

    // Past the size any settings file has: not read, not replaced.
    std::string huge = settings + std::string(TIniFile::kMaxFileBytes, ';');
    // The file passes the limit by the 46 bytes of settings at its front. Width=640 lies within
    // those, so the default shows that not even the beginning of an oversized file is used.
    const std::string big = dir.Write("big.INI", huge);
    EXPECT_EQ(TIniFile(big).ReadString("Size", "Width", "default"), "default");
    EXPECT_EQ(WriteIsRefused(big), 0);
    EXPECT_EQ(std::filesystem::file_size(big), huge.size());

    // A missing file is simply created.
    EXPECT_EQ(WriteIsRefused((dir.Path() / "missing.INI").string()), 1);
}

TEST(IniFile, TheFileIsReadOnceWhenOpened)
{
    TempDir dir;
    const std::string path = dir.Write("once.INI", "[Size]\r\nWidth=640\r\n");
    const TIniFile ini(path);
    // With the file gone, the values below can come only from what the constructor read.
    std::filesystem::remove(path);
    EXPECT_EQ(ini.ReadString("Size", "Width", "none"), "640");
    EXPECT_EQ(ini.ReadInteger("Size", "Width", 0), 640);
}

TEST(IniFile, AnUpdateWritesItsValuesAsOneReplacementOrNotAtAll)
{
    TempDir dir;
    const std::string path = dir.Write("set.INI", "[FileInfo]\r\nOpenPath=/old\r\n");
    {
        TIniFile ini(path);
        ini.BeginUpdate();
        ini.WriteString("FileInfo", "OpenPath", "/new");
        ini.WriteInteger("Size", "Width", 500);
        EXPECT_EQ(ReadFile(path), "[FileInfo]\r\nOpenPath=/old\r\n") << "nothing before EndUpdate";
        // Both values go out here together, the changed line and the new section.
        ini.EndUpdate();
    }
    EXPECT_EQ(ReadFile(path), "[FileInfo]\r\nOpenPath=/new\r\n[Size]\r\nWidth=500\r\n");

    // On a full disk none of the set is written, and the object holds what it held before.
    const int failure = RunWithFileSizeLimit(8, [&] {
        TIniFile ini(path);
        ini.BeginUpdate();
        ini.WriteString("FileInfo", "OpenPath", "/third");
        try {
            ini.EndUpdate();
        } catch (const FileFailure&) {
            // The object was opened on the file holding "/new". After the failed EndUpdate it must
            // have dropped "/third", so that memory and disk agree again.
            return ini.ReadString("FileInfo", "OpenPath", "") == "/new" ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(ReadFile(path), "[FileInfo]\r\nOpenPath=/new\r\n[Size]\r\nWidth=500\r\n");
}

TEST(IniFile, TwoProcessesClosingAtOnceLeaveOneCopysValuesWhole)
{
    TempDir dir;
    const std::string path = dir.Write("race.INI", "");
    constexpr int kRounds = 200;
    // Every round opens the file afresh and sets five values that all follow from who: 1 gives
    // /p1, 1, 1, 301 and 201, while 2 gives /p2, 2, 2, 302 and 202. A mixture of the two can
    // therefore be recognised.
    auto closes = [&](int who) {
        for (int round = 0; round < kRounds; ++round) {
            TIniFile ini(path);
            ini.BeginUpdate();
            ini.WriteString("FileInfo", "OpenPath", "/p" + std::to_string(who));
            ini.WriteInteger("Position", "Top", who);
            ini.WriteInteger("Position", "Left", who);
            ini.WriteInteger("Size", "Width", 300 + who);
            ini.WriteInteger("Size", "Height", 200 + who);
            ini.EndUpdate();
        }
        return 0;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit ends the child without running destructors or the rest of the tests, so the folder
        // and the test report stay with the parent.
        _exit(closes(2));
    }
    closes(1);
    int status = 0;
    waitpid(child, &status, 0);
    // An exception that escaped in the child would end it abnormally, and this catches that.
    // Waiting first also makes sure that nobody is still writing when the file is read below.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const TIniFile ini(path);
    // Which process came last is left open. Top tells whose copy it is, and the other four values
    // must belong to the same one.
    const int who = ini.ReadInteger("Position", "Top", 0);
    ASSERT_TRUE(who == 1 || who == 2);
    EXPECT_EQ(ini.ReadString("FileInfo", "OpenPath", ""), "/p" + std::to_string(who));
    EXPECT_EQ(ini.ReadInteger("Position", "Left", 0), who);
    EXPECT_EQ(ini.ReadInteger("Size", "Width", 0), 300 + who);
    EXPECT_EQ(ini.ReadInteger("Size", "Height", 0), 200 + who);
    // After 400 updates from two processes, no temporary file may remain beside the settings file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}
