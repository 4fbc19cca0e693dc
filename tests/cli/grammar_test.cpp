// hexpeek-find's grep-like options held against grep itself where the two mean the same, and against
// the window's log (filtered) where they do not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "expectedlog.h"
#include "findprocess.h"

using hexpeek::test::Bash;
using hexpeek::test::FindOutcome;
using hexpeek::test::KeptHits;
using hexpeek::test::ReadFile;
using hexpeek::test::RunFindProgram;
using hexpeek::test::SavedLog;
using hexpeek::test::TempDir;

namespace {

const std::string kProgram = HEXPEEK_FIND_PROGRAM;

/// Bytes with `hits` copies of "MZ\x90" spread over `size` bytes of noise that holds neither 4D nor 5A.
std::string Scattered(std::size_t size, std::size_t hits, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(random() % 0x40);  // below 0x4D: never a byte of the key
    }
    for (std::size_t i = 0; i < hits; ++i) {
        data.replace(random() % (size - 3), 3, "MZ\x90");
    }
    return data;
}

/// The bash status of the last Bash() in `dir`.
int LastStatus(const std::filesystem::path& dir) { return std::stoi(ReadFile(dir / "run.status")); }

/// The NUL-ended names in `text`, sorted.
std::vector<std::string> SortedNames(const std::string& text, char end)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t stop = text.find(end, at);
        names.push_back(text.substr(at, stop - at));
        at = stop == std::string::npos ? text.size() : stop + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Every pasted form searches what the window's own form searches, and the log shows the key as
// the window would have it typed: byte for byte the window's log.
TEST(Grammar, PastedKeysSearchAndLogAsTheWindowsOwnForm)
{
    const TempDir dir;
    const std::string data = "\x48\x89\x01\x24--\x48\x89\x02\x24\x48\x89";
    dir.Write("d.bin", data);
    const std::string expected = SavedLog(data, "d.bin", {"4889??24", "4889"});
    for (const char* pasted : {"48 89 ?? 24",
                               "48-89-?"
                               "?-24",
                               "{48 89 ?? 24}", "0x48,0x89,0x??,0x24", "\\x48\\x89\\x??\\x24", "4889 ??24"}) {
        SCOPED_TRACE(pasted);
        const FindOutcome found = RunFindProgram({"d.bin", pasted, "0x48 0x89"}, dir.Path());
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out, expected);
        EXPECT_EQ(RunFindProgram({"-c", "d.bin", pasted}, dir.Path()).out, "4889??24:2\n");
    }
    // From a key file too, one pasted key per line.
    dir.Write("keys.txt", "48 89 ?? 24\r\n{48 89}\n");
    EXPECT_EQ(RunFindProgram({"-f", "keys.txt", "d.bin"}, dir.Path()).out, expected);
}

// -t searches a text's bytes, --wide its UTF-16LE form; mixed with hex keys in the order given, each
// logged as the hex key it became.
TEST(Grammar, TextKeysAreTheirBytesAmongTheHexKeys)
{
    const TempDir dir;
    const std::string data = std::string("Hello H\0i\0 データ", 17) + "\xFF";
    dir.Write("d.bin", data);
    const FindOutcome mixed = RunFindProgram({"-e", "FF", "-t", "Hello", "-t", "データ", "d.bin"}, dir.Path());
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_EQ(mixed.out, SavedLog(data, "d.bin", {"FF", "48656C6C6F", "E38387E383BCE382BF"}));
    EXPECT_EQ(RunFindProgram({"-c", "--wide", "-t", "Hi", "-t", "Hello", "d.bin"}, dir.Path()).out,
              "48006900:1\n480065006C006C006F00:0\n");
    // A text that is no text of the locale's encoding has no UTF-16 form: said, nothing searched.
    const FindOutcome bad = RunFindProgram({"--wide", "-t", "\xFFx", "d.bin"}, dir.Path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("invalid text (KEY 1: \\xFFx)"), std::string::npos) << bad.err;
    EXPECT_EQ(RunFindProgram({"-c", "-t", "", "-e", "FF", "d.bin"}, dir.Path()).out, "FF:1\n");  // empty: skipped
}

// -q and -s give grep's statuses and silence for the same files: a hit answers 0 even beside a file
// that cannot be read; -s quiets the messages, never the status.
TEST(Grammar, QuietAndNoMessagesGiveGrepsStatuses)
{
    const TempDir dir;
    dir.Write("hit.bin", "..AB..");
    dir.Write("none.bin", "......");
    const struct {
        const char* options;
        const char* files;
    } cases[] = {
        {"-q", "hit.bin"},
        {"-q", "none.bin"},
        {"-q", "none.bin hit.bin"},
        {"-q", "missing.bin hit.bin"},
        {"-q", "hit.bin missing.bin"},
        {"-q", "missing.bin none.bin"},
        {"-s", "missing.bin none.bin"},
        {"-s", "missing.bin hit.bin"},
        {"-qs", "missing.bin"},
        {"-c -s", "missing.bin hit.bin"},
        {"-m 0", "hit.bin missing.bin"},
        {"-c -m 0", "hit.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.files);
        const std::string grepOut = Bash(dir.Path(), std::string("grep -a -F ") + c.options + " AB " + c.files);
        const int grepStatus = LastStatus(dir.Path());
        const std::string grepErr = ReadFile(dir.Path() / "run.err");
        const std::string ours = Bash(dir.Path(), kProgram + " " + c.options + " -e 4142 " + c.files);
        EXPECT_EQ(LastStatus(dir.Path()), grepStatus);
        EXPECT_EQ(ours.empty(), grepOut.empty()) << ours;
        EXPECT_EQ(ReadFile(dir.Path() / "run.err").empty(), grepErr.empty()) << ReadFile(dir.Path() / "run.err");
    }
}

// -q stops at the first hit: a stream that goes on after it (its writer never closes) is not waited
// for, and neither is the rest of a sweep.
TEST(Grammar, QuietStopsAtTheFirstHitOfAStreamThatGoesOn)
{
    const TempDir dir;
    const std::string fifo = (dir.Path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        std::string chunk(std::size_t{4} << 20, '\0');
        chunk.replace(1000, 2, "AB");
        (void)!write(fd, chunk.data(), chunk.size());
        sleep(60);  // the pipe stays open: only a reader that stops by itself ends before this
        _exit(0);
    }
    const auto began = std::chrono::steady_clock::now();
    const FindOutcome quiet = RunFindProgram({"-q", "-e", "4142", "fifo"}, dir.Path());
    const auto waited = std::chrono::steady_clock::now() - began;
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the run waited for the stream's end";
    // Nothing wanted reads nothing: -m 0 does not wait for a writer with nothing to say (it holds
    // the pipe open and writes nothing), and a region of a stream that never ends ends with the
    // region, several keys and a context too.
    const pid_t silent = fork();
    ASSERT_GE(silent, 0);
    if (silent == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        sleep(60);
        _exit(fd < 0 ? 1 : 0);
    }
    const auto idle = std::chrono::steady_clock::now();
    const FindOutcome none = RunFindProgram({"-c", "-m", "0", "-e", "4142", "fifo"}, dir.Path());
    const auto idled = std::chrono::steady_clock::now() - idle;
    kill(silent, SIGKILL);
    waitpid(silent, nullptr, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.status, 1);
    EXPECT_LT(idled, std::chrono::seconds(30)) << "-m 0 waited for the writer";
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -C 2 --length 10 -e 00 -e 01 - < /dev/zero | head -c 14"),
              "-: 00\n00000000");
}

// Keys that are all empty search nothing, with a limit or -q as without.
TEST(Grammar, EmptyKeysAloneFindNothingUnderAnyOutput)
{
    const TempDir dir;
    dir.Write("d.bin", "AB");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-q", "-e", "", "d.bin"},
                                                                                      {"-m", "1", "-e", "", "d.bin"},
                                                                                      {"-C", "2", "-e", "", "d.bin"},
                                                                                      {"d.bin", ""}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const FindOutcome none = RunFindProgram(args, dir.Path());
        EXPECT_EQ(none.status, 1) << none.err;
        EXPECT_EQ(none.err, "");
    }
}

// -m keeps each key's first NUM hits per file, in order, in every output form; at the size where the
// chunks are searched on several threads and with hits in many of them, from a file and a pipe.
TEST(Grammar, MaxCountKeepsEachKeysFirstHits)
{
    const TempDir dir;
    const std::string small = "MZ\x90MZMZ\x90\x90MZ";
    const std::string large = Scattered(std::size_t{9} << 20, 300, 7);  // several 2 MiB chunks
    dir.Write("small.bin", small);
    dir.Write("large.bin", large);
    const std::vector<std::string> keys = {"4D5A", "5A90", "90", "77"};
    for (const auto& [file, data] : {std::pair{"small.bin", small}, std::pair{"large.bin", large}}) {
        const std::string whole = SavedLog(data, file, keys);
        for (const int most : {1, 2, 3, 250, 100000}) {
            SCOPED_TRACE(std::string(file) + " -m " + std::to_string(most));
            const std::string expected = KeptHits(
                whole, [&](std::uint64_t, std::size_t, std::size_t index) { return index < std::size_t(most); });
            std::vector<std::string> args = {"-m", std::to_string(most), file};
            args.insert(args.end(), keys.begin(), keys.end());
            const FindOutcome capped = RunFindProgram(args, dir.Path());
            EXPECT_EQ(capped.status, 0) << capped.err;
            EXPECT_EQ(capped.out, expected);
            // The same from a pipe, and as counts: each key's hits, at most NUM.
            EXPECT_EQ(Bash(dir.Path(), "cat " + std::string(file) + " | " + kProgram + " -m " + std::to_string(most) +
                                           " - 4D5A 5A90 90 77"),
                      KeptHits(SavedLog(data, "-", keys), [&](std::uint64_t, std::size_t, std::size_t index) {
                          return index < std::size_t(most);
                      }));
            // Counts: each key's hits as -c counts them without -m (held against the window's
            // search elsewhere), at most NUM.
            std::vector<std::string> countArgs = {"-c", file};
            countArgs.insert(countArgs.end(), keys.begin(), keys.end());
            std::string counts;
            const std::string uncapped = RunFindProgram(countArgs, dir.Path()).out;
            for (std::size_t at = 0; at < uncapped.size();) {
                const std::size_t colon = uncapped.find(':', at);
                const std::size_t end = uncapped.find('\n', colon);
                const std::size_t hits = std::stoul(uncapped.substr(colon + 1, end - colon - 1));
                counts += uncapped.substr(at, colon + 1 - at) +
                          std::to_string(std::min<std::size_t>(hits, static_cast<std::size_t>(most))) + "\n";
                at = end + 1;
            }
            args.insert(args.begin(), "-c");
            EXPECT_EQ(RunFindProgram(args, dir.Path()).out, counts);
        }
    }
    // -m 0 wants nothing, as grep's: status 1, nothing written, nothing opened.
    for (const char* form : {"", "-c", "-l", "--json"}) {
        const FindOutcome none = Bash(dir.Path(), kProgram + " -m 0 " + form + " -e 4D5A small.bin missing.bin").empty()
                                     ? FindOutcome{LastStatus(dir.Path()), "", ReadFile(dir.Path() / "run.err")}
                                     : FindOutcome{};
        EXPECT_EQ(none.status, 1) << form;
        EXPECT_EQ(none.err, "") << form;
    }
}

// -H and --no-filename decide whether -c lines begin with the name, as they decide it for grep -c.
TEST(Grammar, CountLinesCarryTheNameAsGrepsDo)
{
    const TempDir dir;
    dir.Write("a.bin", "ABAB");
    dir.Write("b.bin", "AB");
    const struct {
        const char* options;
        const char* files;
        const char* ours;
    } cases[] = {
        {"-c", "a.bin", "4142:2\n"},
        {"-c -H", "a.bin", "a.bin:4142:2\n"},
        {"-c", "a.bin b.bin", "a.bin:4142:2\nb.bin:4142:1\n"},
        {"-c --no-filename", "a.bin b.bin", "4142:2\n4142:1\n"},
        {"-c -H --no-filename", "a.bin", "4142:2\n"},  // the last one given wins, as in grep
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.files);
        const std::string grep = Bash(dir.Path(), std::string("grep -a -F ") + c.options + " AB " + c.files);
        const std::string ours = Bash(dir.Path(), kProgram + " " + c.options + " -e 4142 " + c.files);
        EXPECT_EQ(ours, c.ours);
        // The same names in the same places: grep's line is NAME:COUNT where ours is NAME:KEY:COUNT.
        EXPECT_EQ(grep.find("a.bin:") != std::string::npos, ours.find("a.bin:") != std::string::npos) << grep;
    }
}

// -Z ends each name with a NUL, so that any name (a line end in it too) reaches xargs -0 whole: the
// same names as grep -lZ gives, and -c's lines as NAME NUL KEY:N.
TEST(Grammar, NulAfterNamesReachesXargsAsGrepsDoes)
{
    const TempDir dir;
    std::filesystem::create_directories(dir.Path() / "d/sub");
    dir.Write("d/plain.bin", "AB");
    dir.Write("d/line\nend.bin", "xAB");
    dir.Write("d/back\\slash.bin", "AB");
    dir.Write("d/sub/\xFF.bin", "ABAB");
    dir.Write("d/none.bin", "..");
    const std::string grep = Bash(dir.Path(), "grep -rlZ -a -F AB d");
    const std::string ours = Bash(dir.Path(), kProgram + " -lZ -e 4142 d");
    EXPECT_EQ(LastStatus(dir.Path()), 0);
    EXPECT_EQ(SortedNames(ours, '\0'), SortedNames(grep, '\0'));
    EXPECT_EQ(SortedNames(ours, '\0').size(), 4u);
    // Each name, through xargs -0, opens the very file.
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -lZ -e 4142 d | xargs -0 cat | wc -c"), "11\n");
    using namespace std::string_literals;
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -cZ -e 4142 d/sub/\xFF.bin d/none.bin"),
              "d/sub/\xFF.bin\0004142:2\nd/none.bin\0004142:0\n"s);
}

// --include, --exclude and --exclude-dir pick the very files grep -r picks with the same globs.
TEST(Grammar, NameRulesPickTheFilesGrepPicks)
{
    const TempDir dir;
    for (const char* name : {"t/a.bin", "t/b.txt", "t/.hidden.bin", "t/sub/c.bin", "t/sub/d.so.1", "t/skip/e.bin",
                             "t/sub/skip/f.bin", "t/x.bin/g.txt"}) {
        std::filesystem::create_directories((dir.Path() / name).parent_path());
        dir.Write(name, "AB");
    }
    for (const char* rules :
         {"--include=*.bin", "--include=*.bin --include=*.so*", "--exclude=*.bin", "--exclude-dir=skip",
          "--exclude-dir=sk* --include=*.bin", "--include=*.txt --exclude=b*", "--exclude-dir=x.bin"}) {
        SCOPED_TRACE(rules);
        const std::string grep = Bash(dir.Path(), std::string("grep -rl -a -F ") + rules + " AB t");
        const std::string ours = Bash(dir.Path(), kProgram + " -l " + rules + " -e 4142 t");
        EXPECT_EQ(SortedNames(ours, '\n'), SortedNames(grep, '\n'));
    }
    // A FILE named is held to them too, as grep holds it.
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -c --exclude=*.bin -e 4142 t/a.bin t/b.txt"), "t/b.txt:4142:1\n");
}

// --skip and --length search one region, offsets staying the file's: the window's log of the whole
// data with only the hits that lie whole in the region. From a small file, one of several chunks
// (mapped, its region starting in no page's start), and a pipe.
TEST(Grammar, ARegionKeepsItsOffsetsAbsolute)
{
    const TempDir dir;
    const std::string small = "MZ\x90MZMZ\x90\x90MZ";
    const std::string large = Scattered(std::size_t{9} << 20, 400, 3);
    dir.Write("small.bin", small);
    dir.Write("large.bin", large);
    const struct {
        const char* file;
        std::uint64_t skip;
        std::uint64_t length;
    } cases[] = {
        {"small.bin", 0, 3},
        {"small.bin", 1, 4},
        {"small.bin", 3, 100},
        {"small.bin", 11, 5},
        {"small.bin", 50, 1},
        {"large.bin", 4097, 5 << 20},
        {"large.bin", (2 << 20) - 1, 3},
        {"large.bin", 6 << 20, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.skip) + " for " + std::to_string(c.length));
        const std::string& data = c.file == std::string("small.bin") ? small : large;
        const auto inRegion = [&](std::uint64_t offset, std::size_t length, std::size_t) {
            return offset >= c.skip && offset + length - c.skip <= c.length;
        };
        std::vector<std::string> args = {"--skip=" + std::to_string(c.skip)};
        if (c.length != UINT64_MAX) {
            args.push_back("--length=0x" + [&] {
                char hex[32];
                std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(c.length));
                return std::string(hex);
            }());
        }
        std::string line;
        for (const std::string& arg : args) {
            line += arg + " ";
        }
        const std::string expected = KeptHits(SavedLog(data, c.file, {"4D5A90", "5A"}), inRegion);
        args.insert(args.end(), {c.file, "4D5A90", "5A"});
        const FindOutcome region = RunFindProgram(args, dir.Path());
        EXPECT_EQ(region.out, expected);
        EXPECT_EQ(region.status, expected.find("  ") == std::string::npos ? 1 : 0) << region.err;
        EXPECT_EQ(Bash(dir.Path(), "cat " + std::string(c.file) + " | " + kProgram + " " + line + "- 4D5A90 5A"),
                  KeptHits(SavedLog(data, "-", {"4D5A90", "5A"}), inRegion));
    }
    // A wrong number is a usage error that names the option.
    const FindOutcome wrong = RunFindProgram({"--skip=12k", "small.bin", "4D"}, dir.Path());
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("option '--skip' takes a number (decimal, or hex after 0x), not '12k'"), std::string::npos)
        << wrong.err;
}

// Every line of --json is valid under the schema in docs/, for files with and without hits, names
// that are not UTF-8, -m, and standard input; -c and -l beside --json are refused, never silently
// taken over it.
TEST(Grammar, JsonFollowsItsSchema)
{
    const TempDir dir;
    std::filesystem::create_directories(dir.Path() / "d");
    dir.Write("d/a.bin", "MZ\x90MZ");
    dir.Write("d/\xFF.bin", "xMZ");
    dir.Write("d/none.bin", "...");
    dir.Write(
        "check.py",
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "lines = open(sys.argv[2], encoding='utf-8').read().splitlines()\n"
        "for line in lines:\n"
        "    jsonschema.validate(json.loads(line), schema)\n"
        "last = json.loads(lines[-1])\n"
        "assert last['type'] == 'summary', last\n"
        "print(len(lines), last['files_searched'], last['files_with_hits'], last['hits'], last['bytes_searched'])\n");
    const std::string schema = std::string(HEXPEEK_SOURCE_DIR) + "/docs/json.schema";
    const struct {
        const char* command;
        const char* lines;  // objects, files searched, files with hits, hits, bytes
    } cases[] = {
        {"--json -e 4D5A -e 5A90 d", "9 3 2 4 11\n"},
        {"--json -m 1 -e 4D5A -e 5A90 d", "8 3 2 3 11\n"},
        {"--json -e 77 d", "1 3 0 0 11\n"},
        {"--json -e 77 d/a.bin", "1 1 0 0 5\n"},
        {"--json --skip=1 -e 4D5A - < d/a.bin", "4 1 1 1 4\n"},
        {"--json -C 2 -e 4D5A -e 90 d", "9 3 2 4 11\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        (void)Bash(dir.Path(), "{ " + kProgram + " " + c.command + " > json.out; }");
        EXPECT_EQ(Bash(dir.Path(), "python3 check.py '" + schema + "' json.out"), c.lines)
            << ReadFile(dir.Path() / "run.err");
    }
    for (const char* form : {"-c", "-l"}) {
        const FindOutcome refused = RunFindProgram({"--json", form, "-e", "4D5A", "d"}, dir.Path());
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "hexpeek-find: --json cannot be combined with -c or -l\n");
    }
}
