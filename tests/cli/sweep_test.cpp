// hexpeek-find over many FILEs: folders walked in name order, key files, lists, -l and -c, and the errors a sweep goes
// on after.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "asuser.h"
#include "findprocess.h"
#include "jsonprinter.h"
#include "pathwalk.h"

namespace hexpeek {
namespace {

using test::FindOutcome;
using test::RunFindProgram;
using test::TempDir;

/// A tree of files with hits of 4D5A and 90 in some, none in others, in nested folders.
struct Tree {
    TempDir dir;
    std::filesystem::path root = dir.Path() / "tree";

    Tree()
    {
        std::filesystem::create_directories(root / "b" / "deep");
        std::filesystem::create_directories(root / "a");
        dir.Write("tree/z.bin", "\x4D\x5A\x90\x00");
        dir.Write("tree/a/none.bin", "nothing here");
        dir.Write("tree/a/two.bin", std::string("\x4D\x5A..\x4D\x5A", 6));
        dir.Write("tree/b/deep/90.bin", "\x90");
        dir.Write("tree/b/empty.bin", "");
    }
};

/// What a single-file run writes for `file` and `keys` in today's form.
std::string SingleRun(const std::filesystem::path& cwd, const std::string& file, const std::vector<std::string>& keys)
{
    std::vector<std::string> args{file};
    args.insert(args.end(), keys.begin(), keys.end());
    return RunFindProgram(args, cwd).out;
}

TEST(Sweep, AFoldersLogIsTheSingleRunsOfItsFilesWithHitsInNameOrder)
{
    const Tree tree;
    const std::vector<std::string> keys = {"4D5A", "90"};
    // Byte order of names, depth first: a/none, a/two, b/deep/90, b/empty, z.
    const std::vector<std::string> withHits = {"tree/a/two.bin", "tree/b/deep/90.bin", "tree/z.bin"};
    std::string expected;
    for (const std::string& file : withHits) {
        expected += SingleRun(tree.dir.Path(), file, keys);
    }
    const FindOutcome sweep = RunFindProgram({"-e", "4D5A", "-e", "90", "tree"}, tree.dir.Path());
    EXPECT_EQ(sweep.status, 0);
    EXPECT_EQ(sweep.err, "");
    EXPECT_EQ(sweep.out, expected);
    // The same from a key file (CR LF line ends, an empty line skipped as an empty key is) and twice
    // in a row: the same bytes.
    tree.dir.Write("keys.txt", "4D5A\r\n\r\n90\r\n");
    const FindOutcome fromFile = RunFindProgram({"-f", "keys.txt", "tree"}, tree.dir.Path());
    EXPECT_EQ(fromFile.out, expected);
    EXPECT_EQ(RunFindProgram({"-f", "keys.txt", "tree"}, tree.dir.Path()).out, expected);
    // A FILE named alone still writes its empty blocks, as today.
    const FindOutcome alone = RunFindProgram({"-e", "4D5A", "tree/a/none.bin"}, tree.dir.Path());
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, SingleRun(tree.dir.Path(), "tree/a/none.bin", {"4D5A"}));
    // Nothing matches anywhere: nothing written, status 1.
    const FindOutcome nothing = RunFindProgram({"-e", "EEEE", "tree"}, tree.dir.Path());
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.out, "");
}

// Many small files searched on helper threads and large ones streamed in their turn (under -c
// searched on the helpers too, two large neighbours then by two helpers at once): the output is in
// the walk's order whatever the threads' timing, the same bytes on every run.
TEST(Sweep, ManySmallFilesAndLargeOnesComeOutInTheWalksOrder)
{
    const TempDir dir;
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) {
        // 5 MiB, streamed in the log form; 9 MiB, whose batch offers the files after it under -c.
        const bool large = i % 40 == 7 || i % 40 == 8 || i % 40 == 9;
        const std::size_t size = !large        ? random() % 3000
                                 : i % 40 == 7 ? (std::size_t{5} << 20) + static_cast<std::size_t>(i)
                                               : (std::size_t{9} << 20) + static_cast<std::size_t>(i);
        std::string bytes(size, '\0');
        for (std::size_t j = 0; j < size; ++j) {
            // A large file's hits a few kilobytes apart: its log stays small.
            if (!large) {
                bytes[j] = static_cast<char>(random() % 4 == 0 ? 0x4D : random());
            } else if (j % 4099 == 0) {
                bytes[j] = static_cast<char>(random() % 2 == 0 ? 0x4D : 0x1D);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "f/%03d.bin", i);
        names.emplace_back(name);
        std::filesystem::create_directories(dir.Path() / "f");
        dir.Write(name, bytes);
    }
    std::string expected;
    std::string expectedCounts;
    for (const std::string& name : names) {
        const FindOutcome single = RunFindProgram({name, "4D??", "?D4D"}, dir.Path());
        if (single.status == 0) {
            expected += single.out;
        }
        // A FILE counted alone writes KEY:COUNT; in a sweep each line begins with the FILE.
        std::istringstream counts(RunFindProgram({"-c", name, "4D??", "?D4D"}, dir.Path()).out);
        for (std::string line; std::getline(counts, line);) {
            expectedCounts += name + ":" + line + "\n";
        }
    }
    for (int run = 0; run < 3; ++run) {
        const FindOutcome sweep = RunFindProgram({"-e", "4D??", "-e", "?D4D", "f"}, dir.Path());
        EXPECT_EQ(sweep.status, 0);
        EXPECT_TRUE(sweep.out == expected)
            << "run " << run << ": " << sweep.out.size() << " bytes, not " << expected.size();
        const FindOutcome counted = RunFindProgram({"-c", "-e", "4D??", "-e", "?D4D", "f"}, dir.Path());
        EXPECT_EQ(counted.status, 0);
        EXPECT_EQ(counted.out, expectedCounts) << "run " << run;
    }
}

TEST(Sweep, ListsCountsAndListsOfFiles)
{
    const Tree tree;
    const FindOutcome listed = RunFindProgram({"-l", "-e", "4D5A", "tree"}, tree.dir.Path());
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "tree/a/two.bin\ntree/z.bin\n");
    const FindOutcome counted =
        RunFindProgram({"-c", "-e", "4D5A", "-e", "90", "tree/z.bin", "tree/a/two.bin"}, tree.dir.Path());
    EXPECT_EQ(counted.out, "tree/z.bin:4D5A:1\ntree/z.bin:90:1\ntree/a/two.bin:4D5A:2\ntree/a/two.bin:90:0\n");
    // A list made by find, newline- or NUL-separated, from a file or standard input.
    tree.dir.Write("list.txt", "tree/z.bin\ntree/a/none.bin\n");
    tree.dir.Write("list0.txt", std::string("tree/z.bin\0tree/a/none.bin\0", 26));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-l", "-e", "90", "--files-from", "list.txt"},
          std::vector<std::string>{"-l", "-0", "-e", "90", "--files-from=list0.txt"}}) {
        const FindOutcome fromList = RunFindProgram(args, tree.dir.Path());
        EXPECT_EQ(fromList.out, "tree/z.bin\n");
        EXPECT_EQ(fromList.status, 0);
    }
    const FindOutcome noValue = RunFindProgram({"tree", "-e"}, tree.dir.Path());
    EXPECT_EQ(noValue.status, 2);
    EXPECT_NE(noValue.err.find("option '-e' requires a value"), std::string::npos) << noValue.err;
}

// A walk opens its files from the folder given, following no link; what it finds is what the same
// names find when given one by one, each path looked at part by part.
TEST(Sweep, AWalkThatNobodyCanRedirectFindsWhatItsNamesGivenFind)
{
    const std::string folder = "/usr/include/linux";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "the C library's headers are part of the build's needs";
    const TempDir dir;
    const FindOutcome walked = RunFindProgram({"-c", "-e", "2369", "-e", "0A7D", folder}, dir.Path());
    ASSERT_EQ(walked.status, 0) << walked.err;
    std::string list;
    std::size_t files = 0;
    for (std::size_t at = 0; at < walked.out.size();) {
        const std::size_t end = walked.out.find('\n', at);
        const std::string line = walked.out.substr(at, end - at);
        if (line.find(":2369:") != std::string::npos) {
            list += line.substr(0, line.find(":2369:")) + "\n";
            ++files;
        }
        at = end + 1;
    }
    EXPECT_GT(files, 100U);
    dir.Write("list.txt", list);
    EXPECT_EQ(RunFindProgram({"-c", "-e", "2369", "-e", "0A7D", "--files-from", "list.txt"}, dir.Path()).out,
              walked.out);
}

// A list read as the sweep goes: one that cannot be read on is said after what was searched before
// it, with status 2; standard input that is the list cannot also be a FILE.
TEST(Sweep, AListThatCannotBeReadAndStandardInputAsBothListAndFile)
{
    const Tree tree;
    const FindOutcome folderAsList =
        RunFindProgram({"-l", "-e", "4D5A", "tree/z.bin", "--files-from=tree"}, tree.dir.Path());
    EXPECT_EQ(folderAsList.status, 2);
    EXPECT_EQ(folderAsList.out, "tree/z.bin\n");
    EXPECT_EQ(folderAsList.err, "hexpeek-find: tree: Is a directory\n");
    const FindOutcome both = RunFindProgram({"-l", "-e", "4D5A", "--files-from=-", "-"}, tree.dir.Path());
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "hexpeek-find: -: standard input is the list of FILEs (--files-from=-), not a FILE\n");
}

// Leaves `dir` and its folder "d" readable and not writable by user nobody, the files `open` readable
// by everyone and the files `closed` root's alone.
void ShareReadOnly(const TempDir& dir, std::initializer_list<const char*> open,
                   std::initializer_list<const char*> closed)
{
    for (const char* path : {"", "d"}) {
        chmod((dir.Path() / path).c_str(), 0755);
    }
    for (const char* file : open) {
        chmod((dir.Path() / file).c_str(), 0644);
    }
    for (const char* file : closed) {
        chmod((dir.Path() / file).c_str(), 0600);
    }
}

// The list as a normal user, in folders that user cannot write, through a link to it: its names are
// read as any are, a file in it that user may not read is said and the rest searched, and a list
// that user may not read is said before anything is searched.
TEST(Sweep, AListReadAsANormalUserThroughALink)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to run as user nobody; the CI run has it, so it runs there";
    }
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "d");
    dir.Write("d/open.bin", "\x4D\x5A");
    dir.Write("d/closed.bin", "\x4D\x5A");
    dir.Write("d/list.txt", "d/closed.bin\nd/open.bin\n");
    dir.Write("d/secret.txt", "d/open.bin\n");
    std::filesystem::create_symlink("d/list.txt", dir.Path() / "list-link");
    ShareReadOnly(dir, {"d/open.bin", "d/list.txt"}, {"d/closed.bin", "d/secret.txt"});
    const FindOutcome listed = RunFindProgram({"-l", "-e", "4D5A", "--files-from=list-link"}, dir.Path(), "C.UTF-8",
                                              test::OutputTo::Capture, true);
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.out, "d/open.bin\n");
    EXPECT_EQ(listed.err, "hexpeek-find: d/closed.bin: cannot open: Permission denied\n");
    const FindOutcome secret = RunFindProgram({"-l", "-e", "4D5A", "--files-from=d/secret.txt"}, dir.Path(), "C.UTF-8",
                                              test::OutputTo::Capture, true);
    EXPECT_EQ(secret.status, 2);
    EXPECT_EQ(secret.out, "");
    EXPECT_EQ(secret.err, "hexpeek-find: d/secret.txt: Permission denied\n");
}

TEST(Sweep, LinksFifosSocketsAndLoopsInsideAWalk)
{
    const Tree tree;
    std::filesystem::create_symlink("../z.bin", tree.root / "a" / "link-to-z.bin");
    std::filesystem::create_directory_symlink("..", tree.root / "b" / "up");  // a loop once followed
    ASSERT_EQ(mkfifo((tree.root / "a" / "fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (tree.root / "a" / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Not followed: the link, the FIFO and the socket are passed over, and nothing waits.
    const FindOutcome plain = RunFindProgram({"-l", "-e", "4D5A", "tree"}, tree.dir.Path());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "tree/a/two.bin\ntree/z.bin\n");
    // Followed with -L: the file link is searched, the folder link back up is a loop, said and skipped.
    const FindOutcome followed = RunFindProgram({"-L", "-l", "-e", "4D5A", "tree"}, tree.dir.Path());
    EXPECT_EQ(followed.out, "tree/a/link-to-z.bin\ntree/a/two.bin\ntree/z.bin\n");
    EXPECT_EQ(followed.status, 2);
    EXPECT_NE(followed.err.find("tree/b/up: a folder loop"), std::string::npos) << followed.err;
    close(sock);
}

TEST(Sweep, AFileThatCannotBeReadIsSaidAndTheSweepGoesOn)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to run as user nobody; the CI run has it, so it runs there";
    }
    const Tree tree;
    chmod(tree.dir.Path().c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root)) {
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    chmod(tree.root.c_str(), 0755);
    chmod((tree.root / "a" / "two.bin").c_str(), 0600);  // root's alone
    chmod((tree.root / "b" / "deep").c_str(), 0700);     // a folder nobody may not read
    const FindOutcome outcome = RunFindProgram({"-l", "-e", "4D5A", "-e", "90", "tree"}, tree.dir.Path(), "C.UTF-8",
                                               test::OutputTo::Capture, true);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "tree/z.bin\n");
    EXPECT_NE(outcome.err.find("tree/a/two.bin: cannot open: Permission denied"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("tree/b/deep: read error: Permission denied"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace hexpeek

namespace hexpeek {
namespace {

/// Each hit of a log-form output as "file|key|offset|bytes" lines, the offset in decimal.
std::string HitsOfLog(const std::string& log)
{
    std::string hits;
    std::string file;
    std::string key;
    std::size_t from = 0;
    while (from < log.size()) {
        const std::size_t end = log.find("\r\n", from);
        const std::string line = log.substr(from, end - from);
        from = end + 2;
        if (line.rfind("File:", 0) == 0) {
            file = line.substr(5);
        } else if (line.rfind("Key: ", 0) == 0) {
            key = line.substr(5);
        } else if (line.rfind("  ", 0) == 0) {
            const std::size_t colon = line.find(':');
            std::string bytes;
            for (std::size_t i = colon + 2; i + 2 <= line.size(); i += 3) {
                bytes += line.substr(i, 2);
            }
            hits += file + "|" + key + "|" + std::to_string(std::stoull(line.substr(2, colon - 2), nullptr, 16)) + "|" +
                    bytes + "\n";
        }
    }
    return hits;
}

// --json parses with a real JSON parser and agrees hit for hit with the log form.
TEST(Sweep, JsonLinesAgreeHitForHitWithTheLog)
{
    const Tree tree;
    const std::vector<std::string> keys = {"-e", "4D5A", "-e", "?0", "tree"};
    const FindOutcome log = RunFindProgram(keys, tree.dir.Path());
    std::vector<std::string> jsonArgs = keys;
    jsonArgs.insert(jsonArgs.begin(), "--json");
    const FindOutcome json = RunFindProgram(jsonArgs, tree.dir.Path());
    ASSERT_EQ(json.status, 0);
    tree.dir.Write("out.json", json.out);
    const std::string canonical = (tree.dir.Path() / "canonical.txt").string();
    const std::string script = (tree.dir.Path() / "read.py").string();
    // Every line an object; each file's matches between its begin and its end, the end's counts
    // equal to them, and the last line the run's summary, equal to the ends.
    tree.dir.Write("read.py",
                   "import json, sys\n"
                   "out = open(sys.argv[2], 'w')\n"
                   "lines = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]\n"
                   "open_file, seen, files, hits = None, 0, 0, 0\n"
                   "for o in lines[:-1]:\n"
                   "    if o['type'] == 'begin':\n"
                   "        if open_file is not None: sys.exit(3)\n"
                   "        open_file, seen = o['file']['text'], 0\n"
                   "    elif o['type'] == 'end':\n"
                   "        if o['file']['text'] != open_file or o['hits'] != seen: sys.exit(4)\n"
                   "        if o['hits'] != sum(k['hits'] for k in o['keys']): sys.exit(5)\n"
                   "        open_file, files, hits = None, files + 1, hits + seen\n"
                   "    else:\n"
                   "        if o['type'] != 'match' or o['file']['text'] != open_file: sys.exit(6)\n"
                   "        seen += 1\n"
                   "        out.write('%s|%s|%d|%s\\n' % (open_file, o['key'], o['offset'], o['bytes']))\n"
                   "s = lines[-1]\n"
                   "if s['type'] != 'summary' or s['files_with_hits'] != files or s['hits'] != hits: sys.exit(7)\n"
                   "if s['files_searched'] < files or s['bytes_searched'] <= 0: sys.exit(8)\n");
    const std::string command =
        "python3 '" + script + "' '" + (tree.dir.Path() / "out.json").string() + "' '" + canonical + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the JSON does not parse, or a summary disagrees with its matches";
    EXPECT_EQ(test::ReadFile(canonical), HitsOfLog(log.out));
    EXPECT_FALSE(HitsOfLog(log.out).empty());
}

// A name without a code page 932 form cannot stand in the log's "File:" line: the log form says so
// and goes on; --json and -c show names as given, so they search such files all the same, and a name
// that is not UTF-8 comes back from the JSON as its very bytes.
TEST(Sweep, NamesWithoutACodePage932FormAreSkippedInTheLogAndSearchedOtherwise)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "d");
    dir.Write("d/plain.bin", "\x4D\x5A");
    dir.Write("d/x\xF0\x9F\x98\x80.bin", "..\x4D\x5A");  // an emoji: UTF-8, but no code page 932 form
    dir.Write("d/\xFF.bin", "\x4D\x5A\x4D\x5A");         // not UTF-8 at all
    const FindOutcome log = RunFindProgram({"-e", "4D5A", "d"}, dir.Path());
    EXPECT_EQ(log.status, 2);
    EXPECT_EQ(log.out, RunFindProgram({"d/plain.bin", "4D5A"}, dir.Path()).out);
    EXPECT_NE(log.err.find("x\xF0\x9F\x98\x80.bin: a name without a code page 932 form cannot be shown in the log"),
              std::string::npos)
        << log.err;
    EXPECT_NE(log.err.find("d/\\xFF.bin: a name without"), std::string::npos) << log.err;

    const FindOutcome counts = RunFindProgram({"-c", "-e", "4D5A", "d"}, dir.Path());
    EXPECT_EQ(counts.status, 0) << counts.err;
    EXPECT_EQ(counts.out, "d/plain.bin:4D5A:1\nd/x\xF0\x9F\x98\x80.bin:4D5A:1\nd/\\xFF.bin:4D5A:2\n");

    const FindOutcome json = RunFindProgram({"--json", "-e", "4D5A", "d"}, dir.Path());
    EXPECT_EQ(json.status, 0) << json.err;
    dir.Write("out.json", json.out);
    // Each file's hits by its name's bytes, decoded from text or base64 by a real JSON parser.
    dir.Write("read.py",
              "import base64, json, sys\n"
              "for line in open(sys.argv[1], encoding='utf-8'):\n"
              "    o = json.loads(line)\n"
              "    if o['type'] == 'match':\n"
              "        f = o['file']\n"
              "        name = f['text'].encode() if 'text' in f else base64.b64decode(f['bytes'])\n"
              "        sys.stdout.buffer.write(name + b' %d\\n' % o['offset'])\n");
    const std::string command = "cd '" + dir.Path().string() + "' && python3 read.py out.json > hits.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test::ReadFile(dir.Path() / "hits.txt"),
              "d/plain.bin 0\nd/x\xF0\x9F\x98\x80.bin 2\nd/\xFF.bin 0\nd/\xFF.bin 2\n");
}

// The same as a normal user, in a folder that user cannot write, through a link: a name without a
// code page 932 form opens through the same walk and checks as any other, so the link is followed
// and a file the user may not read is said with the system's reason.
TEST(Sweep, NamesWithoutACodePage932FormOpenAsAnyNameDoesForANormalUser)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to run as user nobody; the CI run has it, so it runs there";
    }
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "d");
    dir.Write("d/\xFF.bin", "\x4D\x5A");
    dir.Write("d/\xFE.bin", "\x4D\x5A");
    std::filesystem::create_symlink("d/\xFF.bin", dir.Path() / "link\xFF");
    ShareReadOnly(dir, {"d/\xFF.bin"}, {"d/\xFE.bin"});
    const FindOutcome counts = RunFindProgram({"-c", "-e", "4D5A", "link\xFF", "d/\xFE.bin"}, dir.Path(), "C.UTF-8",
                                              test::OutputTo::Capture, true);
    EXPECT_EQ(counts.status, 2);
    EXPECT_EQ(counts.out, "link\\xFF:4D5A:1\n");
    EXPECT_NE(counts.err.find("d/\\xFE.bin: cannot open: Permission denied"), std::string::npos) << counts.err;
}

TEST(Sweep, ANameThatIsNotUtf8IsKeptExactlyInTheJson)
{
    EXPECT_EQ(cli::JsonPrinter::NameValue("plain/name.bin"), R"({"text":"plain/name.bin"})");
    EXPECT_EQ(cli::JsonPrinter::NameValue("q\"b\\s\n"), R"({"text":"q\"b\\s\u000a"})");
    // Base64 of the bytes themselves: 61 FF 62 and a trailing 80, as ripgrep's JSON keeps such names.
    EXPECT_EQ(cli::JsonPrinter::NameValue("a\xFF"
                                          "b"),
              R"({"bytes":"Yf9i"})");
    EXPECT_EQ(cli::JsonPrinter::NameValue("a\xFF"
                                          "b\x80"),
              R"({"bytes":"Yf9igA=="})");
}

}  // namespace
}  // namespace hexpeek

namespace hexpeek {
namespace {

// A link another user planted in a shared folder, given as a FILE or as the folder to walk: refused,
// and the message says why, in both languages.
TEST(Sweep, APlantedLinkIsRefusedWithItsReason)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to plant a link as user nobody; the CI run has it, so it runs there";
    }
    const TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    std::filesystem::create_directory(dir.Path() / "shared");
    chmod((dir.Path() / "shared").c_str(), 01777);
    std::filesystem::create_directory(dir.Path() / "private");
    dir.Write("private/secret.bin", "MZ");
    chmod((dir.Path() / "private").c_str(), 0700);
    const std::string shared = (dir.Path() / "shared").string();
    const std::string secrets = (dir.Path() / "private").string();
    ASSERT_EQ(test::RunAsNobody([&] {
                  return symlink((secrets + "/secret.bin").c_str(), (shared + "/file").c_str()) == 0 &&
                                 symlink(secrets.c_str(), (shared + "/folder").c_str()) == 0
                             ? 0
                             : 1;
              }),
              0);
    for (const auto& [locale, reason] :
         {std::pair{"C.UTF-8", "a link another user put in a shared folder (not followed)"},
          std::pair{"ja_JP.UTF-8", "共有フォルダーにある他のユーザーのリンクです (たどりません)"}}) {
        for (const char* operand : {"shared/file", "shared/folder"}) {
            SCOPED_TRACE(std::string(operand) + " under " + locale);
            const FindOutcome refused = RunFindProgram({"-c", "-e", "4D5A", operand, "shared"}, dir.Path(), locale);
            EXPECT_EQ(refused.status, 2);
            EXPECT_EQ(refused.out, "");
            EXPECT_NE(refused.err.find(reason), std::string::npos) << refused.err;
        }
    }
}

// As root without -L, over a tree another user owns: that user turns a listed folder into a link to
// a folder of root's alone after the walk has listed it and before its file is searched. The FIFO
// before the tree holds the search there (its batch's helper reads it first), so the swap comes at
// the moment that hurts: the file is then not found through the link, and root's file is never read.
TEST(Sweep, AFolderSwappedForALinkAfterTheListingIsNotFollowed)
{
    if (!test::CanActAsAnotherUser()) {
        GTEST_SKIP() << "needs root to run as user nobody; the CI run has it, so it runs there";
    }
    const TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::filesystem::path tree = dir.Path() / "tree";
    std::filesystem::create_directories(tree / "sub");
    dir.Write("tree/sub/secret.bin", "no key here");
    dir.Write("victim/secret.bin", "MZ, root's own");
    chmod((dir.Path() / "victim").c_str(), 0700);
    for (const auto& path : {tree, tree / "sub", tree / "sub" / "secret.bin"}) {
        ASSERT_EQ(chown(path.c_str(), test::kNobody, test::kNogroup), 0);
    }
    ASSERT_EQ(mkfifo((dir.Path() / "hold").c_str(), 0600), 0);
    const std::string script = "cd '" + dir.Path().string() + "' || exit 1\n{ LC_ALL=C.UTF-8 timeout 20 '" +
                               HEXPEEK_FIND_PROGRAM +
                               "' -c -e 4D5A hold tree > out.txt 2> err.txt; echo $? > status.txt; } &\n"
                               // The writer's open returns once the search has opened the FIFO: the
                               // walk has ended by then, as the FIFO's batch waits for its end.
                               "exec 3> hold\n"
                               "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
                               "'mv tree/sub tree/sub.old && ln -s \"$PWD/victim\" tree/sub'\n"
                               "printf x >&3; exec 3>&-; wait\n";
    dir.Write("swap.sh", script);
    ASSERT_EQ(std::system(("bash '" + (dir.Path() / "swap.sh").string() + "'").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(tree / "sub")) << "the swap was not made";
    const std::string out = test::ReadFile(dir.Path() / "out.txt");
    EXPECT_EQ(out.find("secret.bin:4D5A:1"), std::string::npos) << "root's file was read through the link: " << out;
    EXPECT_EQ(out, "hold:4D5A:0\n");
    EXPECT_NE(test::ReadFile(dir.Path() / "err.txt").find("tree/sub/secret.bin"), std::string::npos);
    EXPECT_EQ(test::ReadFile(dir.Path() / "status.txt"), "2\n");
}

}  // namespace
}  // namespace hexpeek
