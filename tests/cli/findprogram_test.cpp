// hexpeek-find as a program: its output against the same searches run directly, its statuses and messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <functional>
#include <optional>

#include "cp932.h"
#include "expectedlog.h"
#include "findprocess.h"
#include "hitlineprinter.h"
#include "logsaver.h"
#include "logstore.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "searchkey.h"

using namespace hexpeek;
using hexpeek::test::Bash;
using hexpeek::test::FindOutcome;
using hexpeek::test::OutputTo;
using hexpeek::test::RunFindProgram;
using hexpeek::test::SavedLog;
using hexpeek::test::TempDir;

namespace {

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

std::vector<std::string> With(const std::string& file, const std::vector<std::string>& keys)
{
    std::vector<std::string> args{file};
    args.insert(args.end(), keys.begin(), keys.end());
    return args;
}

}  // namespace

TEST(FindProgram, OutputIsTheSavedLogOfTheSameSearches)
{
    struct Case {
        const char* what;
        std::string file;  // UTF-8, as given on the command line (the locale is C.UTF-8)
        std::string data;
        std::vector<std::string> keys;
        int status;
        std::size_t searches;  // searches that reach the log
    };
    const std::vector<Case> cases = {
        {"overlapping matches", "d.bin", "AAAA", {"4141"}, 0, 1},
        {"several keys, each after a separator", "d.bin", std::string("\x00\x12\x34\xff", 4), {"12", "?4", "FF"}, 0, 3},
        {"no match still logs the search", "d.bin", "abc", {"55"}, 1, 1},
        {"one of several keys matches", "d.bin", "abc", {"55", "62", "7?"}, 0, 3},
        {"odd key gets a 0 before its last digit", "d.bin", "\xAB\x0C", {"ABC"}, 0, 1},
        {"case of the key kept in the log", "d.bin", "\xAB\x0C", {"aB0c"}, 0, 1},
        {"wildcards everywhere", "d.bin", "abc", {"????"}, 0, 1},
        {"empty keys are skipped", "d.bin", "abc", {"", "61", ""}, 0, 1},
        {"only empty keys: no search, no output", "d.bin", "abc", {""}, 1, 0},
        {"empty file", "empty.bin", "", {"??"}, 1, 1},
        {"file label exactly as given", "./sub/../d.bin", "abc", {"63"}, 0, 1},
        {"name in Japanese becomes code page 932", "データ.bin", "abc", {"61"}, 0, 1},
        {"a file called - is ./-", "./-", "abc", {"61"}, 0, 1},
        {"all bytes of the file are data", "d.bin", std::string("\r\n\0\x1a\r\n", 6), {"0D0A"}, 0, 1},
        {"output many times the write buffer", "d.bin", std::string(300000, 'A'), {"41", "4?41"}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        std::filesystem::create_directory(dir.Path() / "sub");
        const std::string plainName = std::filesystem::path(c.file).filename().string();
        dir.Write(plainName, c.data);

        const FindOutcome outcome = RunFindProgram(With(c.file, c.keys), dir.Path());

        const std::string expected = SavedLog(c.data, c.file, c.keys);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, expected);  // byte for byte, CR LF included
        EXPECT_EQ(Count(outcome.out, "[SrchStrt]\r\n"), c.searches);
        EXPECT_EQ(Count(outcome.out, std::string(HitLinePrinter::kSeparator) + "\r\n"),
                  c.searches == 0 ? 0 : c.searches - 1);
        EXPECT_EQ(Count(outcome.out, "\n"), Count(outcome.out, "\r\n"));  // no bare LF
        if (c.searches > 0) {
            EXPECT_NE(outcome.out.find("File:" + cp932::Text(c.file) + "\r\n"), std::string::npos);
        }
    }
}

// Every error names what failed and why, in the locale's language: the system's own reason where a
// system call failed (in Japanese where the C library has its translation), the program's otherwise.
TEST(FindProgram, ErrorsStopWithStatus2AndSayWhy)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string english;   // UTF-8: what stderr must hold under C.UTF-8
        std::string japanese;  // UTF-8: what stderr must hold under ja_JP.UTF-8
        std::string absent;    // what stderr must not hold in either ("" for no check)
    };
    const std::vector<Case> cases = {
        {"a letter beyond hex",
         {"d.bin", "zz"},
         "invalid key (KEY 1: zz): column 1: 'z' is not a hex digit, ? or separator",
         "検索データに誤りがあります。 (KEY 1: zz): 1 文字目の 'z' は 16 進数字でも ? でも区切りでもありません",
         ""},
        {"a byte of one digit between blanks, second key",
         {"d.bin", "41", "4 1"},
         "invalid key (KEY 2: 4 1): column 1: a byte takes two digits",
         "検索データに誤りがあります。 (KEY 2: 4 1): 1 文字目: 1 バイトは 2 桁の数字です",
         "KEY 1"},
        {"a 0x prefix with three digits",
         {"d.bin", "41 0x414"},
         "(KEY 1: 41 0x414): column 8: a byte takes two digits",
         "(KEY 1: 41 0x414): 8 文字目",
         ""},
        {"full-width digits", {"d.bin", "４１"}, "(KEY 1: ４１): column 1: '４'", "(KEY 1: ４１): 1 文字目の '４'", ""},
        {"a character code page 932 lacks",
         {"d.bin", "41😀"},
         "(KEY 1: 41😀): column 3: '😀'",
         "(KEY 1: 41😀): 3 文字目の '😀'",
         ""},
        {"braces that do not close", {"d.bin", "{41 42"}, "column 1: '{'", "1 文字目の '{'", ""},
        {"keys are checked before the file",
         {"missing.bin", "zz"},
         "invalid key",
         "検索データに誤りがあります。",
         "missing.bin"},
        {"a missing file",
         {"missing.bin", "41"},
         "missing.bin: No such file or directory",
         "ファイル missing.binがよめません(T_T): そのようなファイルやディレクトリはありません",
         ""},
        {"a missing folder on the way",
         {"nothere/x.bin", "41"},
         "nothere/x.bin: No such file or directory",
         "ファイル nothere/x.binがよめません(T_T): そのような",
         ""},
        {"a file taken for a folder",
         {"d.bin/x", "41"},
         "d.bin/x: Not a directory",
         "ファイル d.bin/xがよめません(T_T): ディレクトリではありません",
         ""},
        {"a name code page 932 lacks, though the file exists",
         {"x😀.bin", "41"},
         "x😀.bin: a character without a code page 932 form",
         "ファイル x😀.binがよめません(T_T): コードページ 932",
         ""},
        {"a name that is not UTF-8",
         {"\xff.bin", "41"},
         ".bin: a character without a code page 932 form",
         "がよめません(T_T): コードページ 932",
         ""},
        {"a folder",
         {"sub", "41"},
         "sub: cannot open: Is a directory",
         "ファイル sub を開けません: ディレクトリです",
         ""},
        {"wildcards, as the window's read refuses them",
         {"d?bin", "41"},
         "d?bin: cannot open: a wildcard (* or ?) in the name",
         "ファイル d?bin を開けません: 名前にワイルドカード",
         ""},
        {"a line break in the name, though the file exists",
         {"x.bin\r\nFile:y", "41"},
         "x.bin??File:y: a control character in the name",
         "ファイル x.bin??File:yがよめません(T_T): 名前に制御文字",
         ""},
    };
    const TempDir dir;
    dir.Write("d.bin", "AB");
    dir.Write("x😀.bin", "AB");
    dir.Write("x.bin\r\nFile:y", "AB");
    dir.Write("\xff.bin", "AB");
    std::filesystem::create_directory(dir.Path() / "sub");
    for (const Case& c : cases) {
        for (const auto& [locale, message] : {std::pair{"C.UTF-8", c.english}, std::pair{"ja_JP.UTF-8", c.japanese}}) {
            SCOPED_TRACE(std::string(c.what) + " under " + locale);
            const FindOutcome outcome = RunFindProgram(c.args, dir.Path(), locale);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err.rfind("hexpeek-find: ", 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
            if (!c.absent.empty()) {
                EXPECT_EQ(outcome.err.find(c.absent), std::string::npos) << outcome.err;
            }
        }
    }
}

// A file the user may not read, as a normal user meets it (root reads every file, so the case runs
// as nobody when the tests run as root): the system's reason in each of the three locales.
TEST(FindProgram, AFileTheUserMayNotReadGivesTheSystemsReason)
{
    const TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    dir.Write("secret.bin", "AB");
    ASSERT_EQ(chmod((dir.Path() / "secret.bin").c_str(), 0), 0);
    const bool asNobody = hexpeek::test::CanActAsAnotherUser();
    for (const auto& [locale, message] :
         {std::pair{"C", "hexpeek-find: secret.bin: cannot open: Permission denied\n"},
          std::pair{"C.UTF-8", "hexpeek-find: secret.bin: cannot open: Permission denied\n"},
          std::pair{"ja_JP.UTF-8", "hexpeek-find: ファイル secret.bin を開けません: 許可がありません\n"}}) {
        SCOPED_TRACE(locale);
        const FindOutcome outcome =
            RunFindProgram({"secret.bin", "41"}, dir.Path(), locale, OutputTo::Capture, asNobody);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, message);
    }
}

TEST(FindProgram, OutputThatCannotBeWrittenIsAnError)
{
    const TempDir dir;
    dir.Write("d.bin", std::string(4096, 'A'));  // enough hit lines that the output is not tiny
    for (const auto& [locale, message] :
         {std::pair{"C.UTF-8", "write error: No space left on device"},
          std::pair{"ja_JP.UTF-8", "ストリームへの書き込みエラー: デバイスに空き領域がありません"}}) {
        SCOPED_TRACE(locale);
        const FindOutcome outcome = RunFindProgram({"d.bin", "41"}, dir.Path(), locale, OutputTo::DevFull);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, std::string("hexpeek-find: ") + message + "\n");
        const FindOutcome help = RunFindProgram({"--help"}, dir.Path(), locale, OutputTo::DevFull);
        EXPECT_EQ(help.status, 2);
        EXPECT_EQ(help.err, std::string("hexpeek-find: ") + message + "\n");
    }
}

// A reader that has seen enough (head) is no failure: the program ends quietly, by SIGPIPE, as line
// tools do, whether the pipe was closed before it wrote or while it was writing.
TEST(FindProgram, AReaderThatGoesAwayEndsItQuietlyAsSigpipeWould)
{
    const TempDir dir;
    dir.Write("d.bin", std::string(std::size_t{4} << 20, 'A'));  // 70 MiB of hit lines: far past any pipe buffer
    for (const char* args : {"--help", "d.bin 41"}) {
        SCOPED_TRACE(args);
        const FindOutcome closed =
            RunFindProgram(args == std::string("--help") ? std::vector<std::string>{"--help"}
                                                         : std::vector<std::string>{"d.bin", "41"},
                           dir.Path(), "C.UTF-8", OutputTo::ClosedPipe);
        EXPECT_EQ(closed.status, 128 + SIGPIPE);
        EXPECT_EQ(closed.err, "");
    }
    // The pipeline as a user types it, in a script so that no outer shell expands its $?.
    const std::string script =
        dir.Write("head.sh", "cd \"$(dirname \"$0\")\" && set -o pipefail && '" HEXPEEK_FIND_PROGRAM
                             "' d.bin 41 2>err.txt | head -c 100 >/dev/null; echo $? >status.txt\n");
    ASSERT_EQ(std::system(("bash '" + script + "'").c_str()), 0);
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "status.txt"), "141\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "err.txt"), "");
}

TEST(FindProgram, WrongCommandLinesGiveTheUsageAndStatus2)
{
    struct Case {
        std::vector<std::string> args;
        std::string english;   // the problem, after "hexpeek-find: ", under C and C.UTF-8
        std::string japanese;  // the same under ja_JP.UTF-8
    };
    const std::vector<Case> cases = {
        {{}, "missing FILE and KEY", "ファイルとキーがありません"},
        {{"d.bin"}, "missing KEY", "キーがありません"},
        {{"-x", "d.bin", "41"}, "unknown option '-x'", "不明なオプション '-x'"},
        {{"-cx", "d.bin", "41"}, "unknown option '-x'", "不明なオプション '-x'"},  // named inside a bundle
        {{"--bogus"}, "unknown option '--bogus'", "不明なオプション '--bogus'"},
        {{"d.bin", "41", "--nope"}, "unknown option '--nope'", "不明なオプション '--nope'"},
        {{"--help", "--nope"}, "unknown option '--nope'", "不明なオプション '--nope'"},  // wins over help
        {{"--count=3", "d.bin", "41"}, "option '--count' takes no value", "オプション '--count' は値を取りません"},
        {{"--cou=3", "d.bin", "41"}, "option '--count' takes no value", "オプション '--count' は値を取りません"},
        {{"--co", "d.bin", "41"}, "ambiguous option '--co'", "あいまいなオプション '--co'"},
        {{"-d.bin", "41"}, "unknown option '-d'", "不明なオプション '-d'"},  // a name that begins with - needs --
        {{"--", "d.bin"}, "missing KEY", "キーがありません"},
        {{"-\x1b[2J", "d.bin", "41"}, "unknown option '-?'", "不明なオプション '-?'"},  // not sent to the terminal
    };
    const TempDir dir;
    dir.Write("d.bin", "AB");
    dir.Write("-d.bin", "AB");
    for (const auto& c : cases) {
        for (const char* locale : {"C", "C.UTF-8", "ja_JP.UTF-8"}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " under " + locale);
            const bool japanese = std::string(locale) == "ja_JP.UTF-8";
            const FindOutcome outcome = RunFindProgram(c.args, dir.Path(), locale);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err.rfind("hexpeek-find: " + (japanese ? c.japanese : c.english), 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(japanese ? "使い方: hexpeek-find" : "Usage: hexpeek-find"), std::string::npos)
                << outcome.err;
        }
    }
}

// The options as getopt_long takes them: bundled, shortened to an unambiguous prefix, anywhere
// before "--"; --version and -V answer the name and version.
TEST(FindProgram, OptionsFollowTheLineToolsConventions)
{
    const TempDir dir;
    dir.Write("d.bin", "ABAB");
    const std::string log = SavedLog("ABAB", "d.bin", {"41"});
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string version = "hexpeek-find (Hexpeek) " HEXPEEK_VERSION "\n";
    const std::vector<Case> cases = {
        {{"-c", "d.bin", "41"}, "41:2\n"},
        {{"--cou", "d.bin", "41"}, "41:2\n"},
        {{"d.bin", "41", "--cou"}, "41:2\n"},
        {{"--version"}, version},
        {{"-V"}, version},
        {{"--vers", "d.bin", "41"}, version},
        {{"-cV"}, version},
        {{"d.bin", "41"}, log},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const FindOutcome outcome = RunFindProgram(c.args, dir.Path());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, c.out);
    }
    // A bundle with help in it is a help request.
    const FindOutcome help = RunFindProgram({"-ch"}, dir.Path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: hexpeek-find", 0), 0u);
}

TEST(FindProgram, DoubleDashEndsOptions)
{
    const TempDir dir;
    dir.Write("-d.bin", "AB");
    dir.Write("--help", "AB");
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    for (const Case& c : std::vector<Case>{{{"--", "-d.bin", "41"}, "-d.bin"}, {{"--", "--help", "42"}, "--help"}}) {
        SCOPED_TRACE(c.file);
        const FindOutcome outcome = RunFindProgram(c.args, dir.Path());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, SavedLog("AB", c.file, {c.args.back()}));
    }
}

// Help in the locale's language alone; an ASCII-only locale (C, POSIX) would show Japanese as "????"
// and gets English, as every locale but a Japanese one does.
TEST(FindProgram, HelpIsInTheLocalesLanguage)
{
    const TempDir dir;
    const std::vector<const char*> english = {"Usage: hexpeek-find", "Exit status:", "0  some KEY matched",
                                              "1  no KEY matched",   "2  an error",  "An empty KEY",
                                              "-V, --version"};
    const std::vector<const char*> japanese = {"使い方: hexpeek-find", "終了ステータス:", "空のキー", "-V, --version"};
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--he"}, {"d.bin", "41", "--help"}}) {
        for (const char* locale : {"C", "POSIX", "C.UTF-8", "ja_JP.UTF-8"}) {
            SCOPED_TRACE(::testing::PrintToString(args) + " under " + locale);
            const bool inJapanese = std::string(locale) == "ja_JP.UTF-8";
            const FindOutcome outcome = RunFindProgram(args, dir.Path(), locale);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.err, "");
            for (const char* part : inJapanese ? japanese : english) {
                EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
            }
            // One language only: the other's usage line is not there.
            EXPECT_EQ(outcome.out.find(inJapanese ? "Usage:" : "使い方:"), std::string::npos);
        }
    }
}

TEST(FindProgram, TextsFollowTheLocalesEncoding)
{
    // Under an ASCII-only locale (C, POSIX) arguments are taken as UTF-8, so a Japanese name is
    // still found, and a name in a message goes out as it was given.
    const TempDir dir;
    dir.Write("データ.bin", "AB");

    for (const char* locale : {"C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const FindOutcome missing = RunFindProgram({"無い.bin", "41"}, dir.Path(), locale);
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.err, "hexpeek-find: 無い.bin: No such file or directory\n");
    }

    const FindOutcome found = RunFindProgram({"データ.bin", "42"}, dir.Path(), "C");
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, SavedLog("AB", "データ.bin", {"42"}));
}

TEST(FindProgram, StandardInputCountsAndFilesOfAnySize)
{
    const TempDir dir;
    dir.Write("d.bin", "abcab");
    const std::string program = "'" HEXPEEK_FIND_PROGRAM "'";

    // "-" reads standard input, a pipe: the log of the same bytes, labelled "-".
    EXPECT_EQ(Bash(dir.Path(), "printf abcab | " + program + " - 61 6?"), SavedLog("abcab", "-", {"61", "6?"}));
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "0\n");

    // -c: a line per key, the key as given and its count, the empty key skipped as in the log.
    EXPECT_EQ(Bash(dir.Path(), program + " -c d.bin 61 '' 6? 7A"), "61:2\n6?:5\n7A:0\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "0\n");
    EXPECT_EQ(Bash(dir.Path(), program + " --count d.bin 7A"), "7A:0\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "1\n");

    // The window refuses 4 GiB and cannot hold 2 GiB; a streamed search reads it all.
    dir.Sparse("big.bin", std::uintmax_t{4} << 30);
    const FindOutcome big = RunFindProgram({"big.bin", "41"}, dir.Path());
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err, "");
    EXPECT_EQ(big.out, "[SrchStrt]\r\nFile:big.bin\r\nKey: 41\r\n[SrchEnd]\r\n");
}

namespace {

// Output into the program's own input, made by a shell as a user would: `> F`, `>> F`, `1<> F`; the
// input a searched file, a list of files or a key file, named or as standard input. Each would read
// back what the run writes (an appending list grew without end).
TEST(FindProgram, AnOutputThatIsTheInputIsRefusedBeforeAByteIsWritten)
{
    const TempDir dir;
    struct Case {
        const char* arguments;  // the run's arguments; the output goes into in.bin
        const char* redirect;
        bool keepsFile;  // `>` empties the file before the program starts
        const char* named;
    };
    const Case cases[] = {
        {"in.bin 41", ">", false, "in.bin"},
        {"in.bin 41", ">>", true, "in.bin"},
        {"in.bin 41", "1<>", true, "in.bin"},
        {"- 41 < in.bin", ">>", true, "-"},
        {"--files-from=in.bin -l -e 4142", ">>", true, "in.bin"},
        {"--files-from=- -l -e 4142 < in.bin", ">>", true, "-"},
        {"-f in.bin data.bin", ">>", true, "in.bin"},
        {"-f - data.bin < in.bin", "1<>", true, "-"},
    };
    dir.Write("data.bin", "AB");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " " + c.redirect);
        const std::string file = dir.Write("in.bin", "data.bin\n");
        const std::string err = (dir.Path() / "err.txt").string();
        const std::string command = std::string("cd '") + dir.Path().string() + "' && LC_ALL=C.UTF-8 timeout 20 '" +
                                    HEXPEEK_FIND_PROGRAM + "' " + c.arguments + " " + c.redirect + " in.bin 2> err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(hexpeek::test::ReadFile(err),
                  "hexpeek-find: " + std::string(c.named) + ": input file is also the output\n");
        EXPECT_EQ(hexpeek::test::ReadFile(file), c.keepsFile ? "data.bin\n" : "");
    }
}

// Files that are not what their size says, and inputs that are no regular file, named as operands:
// each read to its end as a stream, as grep reads them; a walk still passes over FIFOs.
TEST(FindProgram, PseudoFilesPipesFifosAndDevicesNamedAsOperandsAreReadAsStreams)
{
    const TempDir dir;
    const std::string program = std::string("LC_ALL=C.UTF-8 timeout 10 '") + HEXPEEK_FIND_PROGRAM + "'";
    struct Case {
        const char* what;
        std::string command;
        std::string out;
    };
    const Case cases[] = {
        {"procfs says 0 bytes", program + " -c /proc/self/status 4E616D653A", "4E616D653A:1\n"},
        {"/dev/stdin, a pipe", "printf ABAB | " + program + " -c /dev/stdin 41", "41:2\n"},
        {"/dev/fd/0, a file", program + " -c /dev/fd/0 42 < w/two.bin", "42:1\n"},
        {"a shell's <(command)", program + " -c <(printf AAA) 41", "41:3\n"},
        {"a FIFO whose writer comes later", "(sleep 0.3; printf AB > w/fifo) & " + program + " -c w/fifo 41 42",
         "41:1\n42:1\n"},
        {"the log form of a FIFO", "(printf AB > w/fifo) & " + program + " w/fifo 42",
         "[SrchStrt]\r\nFile:w/fifo\r\nKey: 42\r\n  0000001: 42 \r\n[SrchEnd]\r\n"},
        {"a FIFO in a walk is passed over",
         "(printf AB > w/fifo) & " + program + " -c -e 41 w; s=$?; kill $! 2>/dev/null; (exit $s)", "w/two.bin:41:1\n"},
    };
    std::filesystem::create_directory(dir.Path() / "w");
    dir.Write("w/two.bin", "AB");
    ASSERT_EQ(mkfifo((dir.Path() / "w" / "fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Bash(dir.Path(), "{ " + c.command + "; }"), c.out);
        EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "0\n");
        EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.err"), "");
    }
    // A sysfs attribute says a page, and holds less: it did not change while read.
    if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_EQ(Bash(dir.Path(), program + " -c /sys/kernel/mm/transparent_hugepage/enabled 5B"), "5B:1\n");
        EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.err"), "");
    }
    // A disk image on a loop device, as a firmware developer searches one.
    if (geteuid() != 0) {
        GTEST_SKIP() << "the loop device case needs root; CI runs as root";
    }
    dir.Write("disk.img", std::string(5000, '\0') + "MZ" + std::string(100000, '\0'));
    EXPECT_EQ(Bash(dir.Path(), "{ dev=$(losetup -f --show disk.img) && " + program +
                                   " -c \"$dev\" 4D5A; s=$?; losetup -d \"$dev\"; (exit $s); }"),
              "4D5A:1\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "0\n");
}

// Names the log has no place for, reached as `find -print0` reaches them: --json escapes them as JSON
// does, -c and -l list them escaped one-to-one, so that no two files print the same line; only the
// log form refuses them.
TEST(FindProgram, NamesWithControlCharactersAndBackslashesAreListedOneToOne)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "n");
    const char* const names[] = {"n/a\nb",          "n/esc\x1Bx",    "n/\xFF\xFEinv",
                                 "n/\\xFF\\xFEinv", "n/back\\slash", "n/plain"};
    for (const char* name : names) {
        dir.Write(name, "AB");
    }
    const std::string program = std::string("LC_ALL=C.UTF-8 '") + HEXPEEK_FIND_PROGRAM + "'";
    EXPECT_EQ(Bash(dir.Path(), program + " -c -e 41 n"),
              "n/\\\\xFF\\\\xFEinv:41:1\n"
              "n/a\\x0Ab:41:1\n"
              "n/back\\\\slash:41:1\n"
              "n/esc\\x1Bx:41:1\n"
              "n/plain:41:1\n"
              "n/\\xFF\\xFEinv:41:1\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "0\n");
    EXPECT_EQ(Bash(dir.Path(), "find n -type f -print0 | sort -z | " + program + " -0 --files-from=- -l -e 41"),
              "n/\\\\xFF\\\\xFEinv\n"
              "n/a\\x0Ab\n"
              "n/back\\\\slash\n"
              "n/esc\\x1Bx\n"
              "n/plain\n"
              "n/\xFF\xFEinv\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.err"), "");
    const std::string json =
        Bash(dir.Path(), "find n -type f -print0 | " + program + " -0 --files-from=- --json -e 41");
    EXPECT_NE(json.find("{\"text\":\"n/a\\u000ab\"}"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"text\":\"n/esc\\u001bx\"}"), std::string::npos) << json;
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "0\n");
    // The log form still refuses them, and says so.
    EXPECT_EQ(Bash(dir.Path(), program + " $'n/a\\nb' 41"), "");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "run.status"), "2\n");
    EXPECT_NE(hexpeek::test::ReadFile(dir.Path() / "run.err").find("a control character"), std::string::npos);
}

// A byte that is no part of a character of the output's encoding is shown escaped, never raw.
TEST(FindProgram, BytesThatAreNoCharacterAreShownEscaped)
{
    const TempDir dir;
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const FindOutcome badKey = RunFindProgram({"x.bin", "4\xFF"}, dir.Path(), locale);
        EXPECT_EQ(badKey.status, 2);
        EXPECT_EQ(badKey.err.find('\xFF'), std::string::npos);
        EXPECT_NE(badKey.err.find("4\\xFF"), std::string::npos) << badKey.err;
        const FindOutcome badName = RunFindProgram({"na\xFFme\xE3\x81\x82.bin", "41"}, dir.Path(), locale);
        EXPECT_EQ(badName.status, 2);
        EXPECT_NE(badName.err.find("na\\xFFme\xE3\x81\x82.bin"), std::string::npos) << badName.err;
    }
}

}  // namespace

namespace {

// Standard input cannot be read again: a later key's hits beyond the memory set aside for them wait
// in a temporary file, and a folder where none can be made is said with the system's reason.
TEST(FindProgram, AStreamsHitsThatCannotWaitInATemporaryFileAreSaid)
{
    const TempDir dir;
    dir.Write("in.bin", std::string(std::size_t{4} << 20, 'M'));  // 4 Mi hits of ??: 20 MiB to wait
    const std::string command = std::string("cd '") + dir.Path().string() + "' && cat in.bin | TMPDIR='" +
                                dir.Path().string() + "/missing' LC_ALL=C.UTF-8 '" + HEXPEEK_FIND_PROGRAM +
                                "' - 00 '?" + "?' > out.log 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "err.txt"),
              "hexpeek-find: -: cannot keep the hits in a temporary file in " + dir.Path().string() +
                  "/missing: No such file or directory\n");
    // With a folder to wait in, both blocks come out whole.
    const std::string fine = std::string("cd '") + dir.Path().string() + "' && cat in.bin | LC_ALL=C.UTF-8 '" +
                             HEXPEEK_FIND_PROGRAM + "' - 00 '?" + "?' | tail -c 27";
    FILE* pipe = popen(fine.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char tail[64] = {};
    const std::size_t got = fread(tail, 1, sizeof tail, pipe);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(std::string(tail, got), "  03FFFFF: 4D \r\n[SrchEnd]\r\n");
}

// The temporary file has no name from the start: killed with -9 while its hits wait there, the
// program leaves nothing in TMPDIR.
TEST(FindProgram, AStreamKilledWhileItsHitsWaitLeavesNoTemporaryFile)
{
    const TempDir dir;
    const std::string folder = dir.Path().string();
    const std::string tmp = folder + "/tmp";
    std::filesystem::create_directory(tmp);
    // 16 MiB of hits of ?? (80 MiB waiting) go in; the writer then holds the FIFO open, so the program
    // waits for more, its temporary file open, until it is killed. Up to 30 s for it to spill (the
    // sanitizers' builds are slow).
    const std::string script =
        "cd '" + folder + "' && mkfifo in.fifo || exit 1; TMPDIR='" + tmp + "' '" + HEXPEEK_FIND_PROGRAM + "' - 00 '?" +
        "?' < in.fifo > /dev/null 2> err.txt & pid=$!; exec 3> in.fifo; "
        "head -c 16777216 /dev/zero | tr '\\0' M >&3; "
        "for i in $(seq 150); do ls -l /proc/$pid/fd | grep -q '" +
        tmp + "/.*(deleted)' && break; sleep 0.2; done; ls -l /proc/$pid/fd | grep -c '" + tmp +
        "/.*(deleted)' > waiting.txt; kill -9 $pid; wait $pid; ls -A '" + tmp + "' | wc -l > left.txt";
    (void)std::system(script.c_str());
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "waiting.txt"), "1\n") << "no hits waited in a temporary file";
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "left.txt"), "0\n");
}

// Memory running out (a set of long keys under an address-space limit: a search's own needs are fixed
// whatever the hits, so only what grows with the keys can outgrow a limit) ends the run with the
// program's own message and status, not with an abort.
TEST(FindProgram, MemoryRunningOutIsReportedAndTheStatusIsTwo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves; the optimised build runs this";
#endif
    const TempDir dir;
    dir.Write("in.bin", std::string(4096, 'A'));
    // 2,000 keys of 3,000 positions: 12 MB of keys, whose scanners take about ten times that.
    std::string keys;
    for (int k = 0; k < 2000; ++k) {
        for (int j = 0; j < 3000; ++j) {
            keys += "0123456789ABCDEF?"[(k * 7 + j * 13) % 17];
            keys += "0123456789ABCDEF"[(k + j) % 16];
        }
        keys += '\n';
    }
    dir.Write("keys.txt", keys);
    const std::string command = std::string("cd '") + dir.Path().string() +
                                "' && ulimit -v 100000 && LC_ALL=C.UTF-8 '" + HEXPEEK_FIND_PROGRAM +
                                "' -f keys.txt in.bin > /dev/null 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "err.txt"), "hexpeek-find: out of memory\n");
}

}  // namespace

namespace {

// A file-size limit on the output is a write error like a full disk, told with the system's reason,
// not the end of the process by SIGXFSZ.
TEST(FindProgram, AFileSizeLimitOnTheOutputIsAWriteError)
{
    const TempDir dir;
    dir.Write("in.bin", std::string(std::size_t{1} << 20, 'A'));
    const std::string command = std::string("cd '") + dir.Path().string() + "' && ulimit -f 64 && LC_ALL=C.UTF-8 '" +
                                HEXPEEK_FIND_PROGRAM + "' in.bin 41 > out.log 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "err.txt"), "hexpeek-find: write error: File too large\n");
}

}  // namespace
