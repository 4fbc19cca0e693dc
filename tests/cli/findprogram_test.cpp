// hexpeek-find as a program: its output against the same searches run directly, its statuses and messages.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <functional>
#include <optional>

#include "cp932.h"
#include "findprocess.h"
#include "hitlineprinter.h"
#include "logsaver.h"
#include "logsink.h"
#include "logstore.h"
#include "search.h"
#include "searchkey.h"

using namespace hexpeek;
using hexpeek::test::FindOutcome;
using hexpeek::test::OutputTo;
using hexpeek::test::RunFindProgram;
using hexpeek::test::TempDir;

namespace {

/// The log of the searches of `keys` (UTF-8) over `data` loaded from `file` (UTF-8, as given), done as
/// the window does them one after another, and saved with the window's Save Log: the bytes the program
/// must write.
std::string SavedLog(const std::string& data, const std::string& file, const std::vector<std::string>& keys)
{
    const std::string fileLabel = cp932::Text(file);
    LogStore log;
    for (const std::string& keyText : keys) {
        const CompiledKey key = CompileSearchKey(cp932::Text(keyText));
        if (key.status != KeyStatus::Compiled) {
            continue;
        }
        ByteOffset lastHit = -1;
        LogSink sink(log);
        (void)RunSearch(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<ByteCount>(data.size()),
                        fileLabel, key, sink, lastHit);
    }
    const TempDir dir;
    const auto saved = dir.Path() / "saved.log";
    SaveLogToFile(log, saved.string());
    const std::string bytes = hexpeek::test::ReadFile(saved);
    EXPECT_EQ(bytes, log.Text());  // the saved log is the store's text, so stdout can be held against either
    return bytes;
}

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

TEST(FindProgram, ErrorsStopWithStatus2AndTheWindowsMessage)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;  // UTF-8: what stderr must hold after "hexpeek-find: "
        std::string absent;   // what stderr must not hold ("" for no check)
    };
    const std::string badKey = "検索データに誤りがあります。";
    const std::vector<Case> cases = {
        {"a letter beyond hex", {"d.bin", "zz"}, badKey + " (KEY 1: zz)", ""},
        {"a blank in the key, second key", {"d.bin", "41", "4 1"}, badKey + " (KEY 2: 4 1)", "KEY 1"},
        {"a 0x prefix", {"d.bin", "0x41"}, badKey + " (KEY 1: 0x41)", ""},
        {"full-width digits", {"d.bin", "４１"}, badKey + " (KEY 1: ４１)", ""},
        {"a character code page 932 lacks", {"d.bin", "41😀"}, badKey + " (KEY 1: 41😀)", ""},
        {"keys are checked before the file", {"missing.bin", "zz"}, badKey, "よめません"},
        {"a missing file", {"missing.bin", "41"}, "ファイル missing.binがよめません(T_T)", ""},
        {"a name code page 932 lacks, though the file exists", {"x😀.bin", "41"}, "ファイル x😀.binがよめません(T_T)",
         ""},
        {"a name that is not UTF-8", {"\xff.bin", "41"}, "がよめません(T_T)", ""},
        {"a folder", {"sub", "41"}, "ファイル sub を開けません", ""},
        {"wildcards, as the window's read refuses them", {"d?bin", "41"}, "ファイル d?bin を開けません", ""},
        {"a line break in the name, though the file exists", {"x.bin\r\nFile:y", "41"},
         "ファイル x.bin??File:yがよめません(T_T)", ""},
    };
    const TempDir dir;
    dir.Write("d.bin", "AB");
    dir.Write("x😀.bin", "AB");
    dir.Write("x.bin\r\nFile:y", "AB");
    dir.Write("\xff.bin", "AB");
    std::filesystem::create_directory(dir.Path() / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FindOutcome outcome = RunFindProgram(c.args, dir.Path());
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("hexpeek-find: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        if (!c.absent.empty()) {
            EXPECT_EQ(outcome.err.find(c.absent), std::string::npos) << outcome.err;
        }
    }
}

TEST(FindProgram, OutputThatCannotBeWrittenIsAnError)
{
    const TempDir dir;
    dir.Write("d.bin", std::string(4096, 'A'));  // enough hit lines that the output is not tiny
    const FindOutcome outcome = RunFindProgram({"d.bin", "41"}, dir.Path(), "C.UTF-8", OutputTo::DevFull);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("hexpeek-find: ストリームへの書き込みエラー"), std::string::npos) << outcome.err;
    const FindOutcome help = RunFindProgram({"--help"}, dir.Path(), "C.UTF-8", OutputTo::DevFull);
    EXPECT_EQ(help.status, 2);
    EXPECT_NE(help.err.find("ストリームへの書き込みエラー"), std::string::npos) << help.err;
}

// A reader that has seen enough (head) is no failure: the program ends quietly, by SIGPIPE, as line
// tools do, whether the pipe was closed before it wrote or while it was writing.
TEST(FindProgram, AReaderThatGoesAwayEndsItQuietlyAsSigpipeWould)
{
    const TempDir dir;
    dir.Write("d.bin", std::string(std::size_t{4} << 20, 'A'));  // 70 MiB of hit lines: far past any pipe buffer
    for (const char* args : {"--help", "d.bin 41"}) {
        SCOPED_TRACE(args);
        const FindOutcome closed = RunFindProgram(args == std::string("--help") ? std::vector<std::string>{"--help"}
                                                                                 : std::vector<std::string>{"d.bin", "41"},
                                                  dir.Path(), "C.UTF-8", OutputTo::ClosedPipe);
        EXPECT_EQ(closed.status, 128 + SIGPIPE);
        EXPECT_EQ(closed.err, "");
    }
    // The pipeline as a user types it, in a script so that no outer shell expands its $?.
    const std::string script = dir.Write("head.sh", "cd \"$(dirname \"$0\")\" && set -o pipefail && '" HEXPEEK_FIND_PROGRAM
                                                    "' d.bin 41 2>err.txt | head -c 100 >/dev/null; echo $? >status.txt\n");
    ASSERT_EQ(std::system(("bash '" + script + "'").c_str()), 0);
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "status.txt"), "141\n");
    EXPECT_EQ(hexpeek::test::ReadFile(dir.Path() / "err.txt"), "");
}

TEST(FindProgram, WrongCommandLinesGiveTheUsageAndStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"d.bin"},
        {"-x", "d.bin", "41"},
        {"--bogus"},
        {"d.bin", "41", "--nope"},
        {"-d.bin", "41"},  // a name that begins with - needs --
        {"--", "d.bin"},
    };
    const TempDir dir;
    dir.Write("d.bin", "AB");
    dir.Write("-d.bin", "AB");
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const FindOutcome outcome = RunFindProgram(args, dir.Path());
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("hexpeek-find: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find("Usage: hexpeek-find"), std::string::npos) << outcome.err;
    }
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

TEST(FindProgram, HelpInBothLanguages)
{
    const TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"d.bin", "41", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const FindOutcome outcome = RunFindProgram(args, dir.Path());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        for (const char* part : {"Usage: hexpeek-find", "Exit status:", "0  some KEY matched", "1  no KEY matched",
                                 "2  an error", "An empty KEY", "使い方: hexpeek-find", "終了ステータス:",
                                 "空のキー"}) {
            EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
        }
    }
}

TEST(FindProgram, TextsFollowTheLocalesEncoding)
{
    // An ASCII-only locale (C, POSIX) would show every Japanese text as "????": its texts go out as
    // UTF-8, and arguments are taken as UTF-8, so a Japanese name is still found.
    const TempDir dir;
    dir.Write("データ.bin", "AB");

    for (const char* locale : {"C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const FindOutcome help = RunFindProgram({"--help"}, dir.Path(), locale);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
        EXPECT_NE(help.out.find("使い方: hexpeek-find"), std::string::npos);

        const FindOutcome missing = RunFindProgram({"missing.bin", "41"}, dir.Path(), locale);
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.err, "hexpeek-find: ファイル missing.binがよめません(T_T)\n");
    }

    const FindOutcome found = RunFindProgram({"データ.bin", "42"}, dir.Path(), "C");
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, SavedLog("AB", "データ.bin", {"42"}));
}

namespace {

// Runs `command` with bash in `dir` and answers what it printed on standard output.
std::string Bash(const std::filesystem::path& dir, const std::string& command)
{
    const std::string script = (dir / "run.sh").string();
    std::ofstream(script) << "cd \"$(dirname \"$0\")\" && " << command << " > run.out 2> run.err; echo $? > run.status\n";
    EXPECT_EQ(std::system(("bash '" + script + "'").c_str()), 0);
    return hexpeek::test::ReadFile(dir / "run.out");
}

}  // namespace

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
