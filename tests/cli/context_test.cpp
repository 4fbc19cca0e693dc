// -A, -B and -C held against a plain oracle: the dump of every byte within the context of some hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "findprocess.h"
#include "naivesearch.h"

using hexpeek::test::Bash;
using hexpeek::test::FindOutcome;
using hexpeek::test::ReadFile;
using hexpeek::test::RunFindProgram;
using hexpeek::test::TempDir;

namespace {

const std::string kProgram = HEXPEEK_FIND_PROGRAM;

std::string LastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);
}

std::vector<std::uint64_t> Hits(const std::string& data, const std::string& key)
{
    return hexpeek::test::NaiveHits(key, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

/// What the dump of `key`'s hits in `data` must be: every row that holds a byte within `before`
/// bytes before or `after` bytes after some hit (never past the data), those bytes shown and the
/// rest blank, "--" where rows are skipped. Made from the sets of bytes shown, not as the program
/// makes it (a group at a time, in a stream).
std::string OracleDump(const std::string& label, const std::string& data, const std::string& key, std::size_t before,
                       std::size_t after, std::uint64_t base = 0)
{
    const std::vector<std::uint64_t> hits = Hits(data, key);
    if (hits.empty()) {
        return "";
    }
    const std::size_t length = (key.size() + 1) / 2;
    std::vector<bool> shown(data.size());
    std::vector<bool> rows((base + data.size()) / 16 + 1);
    for (const std::uint64_t hit : hits) {
        const std::uint64_t first = hit - std::min<std::uint64_t>(before, hit);
        const std::uint64_t last = std::min<std::uint64_t>(data.size(), hit + length + after);
        for (std::uint64_t at = first; at < last; ++at) {
            shown[at] = true;
            rows[(base + at) / 16] = true;
        }
    }
    std::string dump = label + ": " + key + "\n";
    std::uint64_t previous = 0;
    bool any = false;
    for (std::uint64_t row = 0; row < rows.size(); ++row) {
        if (!rows[row]) {
            continue;
        }
        if (any && row > previous + 1) {
            dump += "--\n";
        }
        any = true;
        previous = row;
        char line[32];
        std::snprintf(line, sizeof line, "%08llX  ", static_cast<unsigned long long>(row * 16));
        dump += line;
        std::string text = " |";
        for (std::uint64_t col = 0; col < 16; ++col) {
            if (col == 8) {
                dump += ' ';
            }
            const std::uint64_t place = row * 16 + col - base;
            if (row * 16 + col < base || place >= data.size() || !shown[place]) {
                dump += "   ";
                text += ' ';
                continue;
            }
            const auto byte = static_cast<unsigned char>(data[place]);
            std::snprintf(line, sizeof line, "%02X ", byte);
            dump += line;
            text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        }
        dump += text + "|\n";
    }
    return dump;
}

/// Noise with `hits` copies of `piece` at random places, some close together.
std::string Sprinkled(std::size_t size, std::size_t hits, const std::string& piece, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(0x20 + random() % 0x20);  // printable, never a byte of the keys below
    }
    for (std::size_t i = 0; i < hits; ++i) {
        const std::size_t at = random() % (size - piece.size());
        data.replace(at, piece.size(), piece);
        if (i % 5 == 0 && at + 40 < size - piece.size()) {
            data.replace(at + 1 + random() % 39, piece.size(), piece);  // a neighbour: contexts overlap
        }
    }
    return data;
}

}  // namespace

// The dump of each key equals the oracle's, from a small file, from a file of several chunks whose
// hits lie across chunk boundaries (each chunk searched on a thread of its own), and from a pipe;
// for one key and for several (each its own pass over a file, a stream copied first).
TEST(Context, TheDumpShowsEveryByteNearAHitAndNoOther)
{
    const TempDir dir;
    const std::string small = "MZ\x90\x00 PE\x00\x00MZ..............................MZ";
    const std::string large = Sprinkled(std::size_t{9} << 20, 2000, "MZ\x90", 11);
    dir.Write("small.bin", small);
    dir.Write("large.bin", large);
    const struct {
        std::size_t before;
        std::size_t after;
        const char* options;
    } contexts[] = {
        {3, 3, "-C 3"}, {0, 20, "-A 20"}, {17, 0, "-B 17"}, {5, 40, "-C 5 -A 40"}, {70000, 1, "-B 70000 -A 1"},
    };
    for (const auto& [file, data] : {std::pair{"small.bin", small}, std::pair{"large.bin", large}}) {
        for (const auto& c : contexts) {
            SCOPED_TRACE(std::string(file) + " " + c.options);
            const std::string one = OracleDump(file, data, "4D5A", c.before, c.after);
            const std::string two = one + OracleDump(file, data, "5045", c.before, c.after) +
                                    OracleDump(file, data, "5A90", c.before, c.after);
            EXPECT_EQ(Bash(dir.Path(), kProgram + " " + c.options + " " + file + " 4D5A"), one);
            EXPECT_EQ(Bash(dir.Path(), kProgram + " " + c.options + " " + file + " 4D5A 5045 5A90"), two);
            EXPECT_EQ(ReadFile(dir.Path() / "run.err"), "");
            const std::string piped =
                Bash(dir.Path(), "cat " + std::string(file) + " | " + kProgram + " " + c.options + " - 4D5A 5045 5A90");
            EXPECT_EQ(piped, OracleDump("-", data, "4D5A", c.before, c.after) +
                                 OracleDump("-", data, "5045", c.before, c.after) +
                                 OracleDump("-", data, "5A90", c.before, c.after));
        }
    }
}

// A region's context stops at its ends, with offsets still the file's; -m keeps the first hits and
// their context; a sweep writes the dumps of the files with a hit, each under its name.
TEST(Context, RegionsLimitsAndSweepsKeepTheirContext)
{
    const TempDir dir;
    const std::string data = Sprinkled(std::size_t{3} << 20, 300, "MZ", 5);
    std::filesystem::create_directory(dir.Path() / "d");
    dir.Write("d/a.bin", data);
    dir.Write("d/b.bin", "none here");
    const std::uint64_t skip = 1000001;
    const std::string region = data.substr(skip, 100000);
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -C 9 --skip=1000001 --length=100000 d/a.bin 4D5A"),
              OracleDump("d/a.bin", region, "4D5A", 9, 9, skip));
    const std::vector<std::uint64_t> hits = Hits(data, "4D5A");
    ASSERT_GT(hits.size(), 3u);
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -m 3 -C 4 d/a.bin 4D5A"),
              OracleDump("d/a.bin", data.substr(0, hits[2] + 6), "4D5A", 4, 4));
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -C 2 -e 4D5A d"), OracleDump("d/a.bin", data, "4D5A", 2, 2));
    // A sweep reads its files by positioned reads, each chunk's lead before it in the same buffer:
    // a lead of thousands of bytes, in chunks after the first.
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -B 4000 -A 10 -e 4D5A d"), OracleDump("d/a.bin", data, "4D5A", 4000, 10));
}

// Memory stays bounded when a limit lets many hits through with a wide context: a chunk in flight
// holds its first hits' places, not their text.
TEST(Context, ALimitOfManyHitsWithAWideContextKeepsMemoryBounded)
{
    const TempDir dir;
    dir.Write("zeros.bin", std::string(std::size_t{64} << 20, '\0'));
    const std::string dump =
        Bash(dir.Path(), "/usr/bin/time -f %M -o rss.txt " + kProgram + " -m 100000 -C 256 -e 00 zeros.bin");
    const long kib = std::stol(ReadFile(dir.Path() / "rss.txt"));
    EXPECT_LT(kib, 200L * 1024) << "peak " << kib << " KiB";
    // The first 100,000 zeros and 256 bytes after them: one group of rows.
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "zeros.bin: 00");
    EXPECT_EQ(LastLine(dump).substr(0, 10), "00018790  ");
}

// --json gives each match its context as "before" and "after", the bytes as they lie in the data.
TEST(Context, JsonMatchesCarryTheirContext)
{
    const TempDir dir;
    const std::string data = Sprinkled(std::size_t{5} << 20, 500, "MZ\x90", 9);
    dir.Write("a.bin", data);
    dir.Write("check.py",
              "import json, sys\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "n = 0\n"
              "for line in sys.stdin:\n"
              "    o = json.loads(line)\n"
              "    if o['type'] != 'match': continue\n"
              "    at, size = o['offset'], len(o['bytes']) // 2\n"
              "    assert bytes.fromhex(o['before']) == data[max(0, at - 7):at], o\n"
              "    assert bytes.fromhex(o['after']) == data[at + size:at + size + 30], o\n"
              "    n += 1\n"
              "print(n)\n");
    const std::size_t expected = Hits(data, "4D5A").size() + Hits(data, "90").size();
    EXPECT_EQ(Bash(dir.Path(), kProgram + " --json -B 7 -A 30 a.bin 4D5A 90 | python3 check.py a.bin"),
              std::to_string(expected) + "\n");
    EXPECT_EQ(Bash(dir.Path(), "cat a.bin | " + kProgram + " --json -B 7 -A 30 - 4D5A 90 | python3 check.py a.bin"),
              std::to_string(expected) + "\n");
}

// A name's control characters, C1 ones too (U+009B begins a terminal's control sequence), never
// reach the terminal from the dump's header line.
TEST(Context, ANamesControlCharactersAreMadeHarmlessInTheHeader)
{
    const TempDir dir;
    dir.Write(
        "c1\xC2\x9B"
        "31m.bin",
        "MZ");
    dir.Write("c0\x1B[31m.bin", "MZ");
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -C 0 $'c1\\xC2\\x9B31m.bin' 4D5A | head -1"), "c1?31m.bin: 4D5A\n");
    EXPECT_EQ(Bash(dir.Path(), kProgram + " -C 0 $'c0\\x1B[31m.bin' 4D5A | head -1"), "c0?[31m.bin: 4D5A\n");
}

// On a terminal (and only there) the hit's own bytes are marked.
TEST(Context, HitsAreMarkedOnATerminal)
{
    const TempDir dir;
    dir.Write("a.bin", "..MZ..");
    const std::string marked = Bash(dir.Path(), "TERM=xterm script -qec '" + kProgram + " -C 1 a.bin 4D5A' /dev/null");
    EXPECT_NE(marked.find("\x1b[1;31m4D\x1b[m \x1b[1;31m5A\x1b[m"), std::string::npos) << marked;
    EXPECT_EQ(Bash(dir.Path(), "TERM=xterm " + kProgram + " -C 1 a.bin 4D5A").find('\x1b'), std::string::npos);
    EXPECT_EQ(Bash(dir.Path(), "TERM=xterm NO_COLOR=1 script -qec '" + kProgram + " -C 1 a.bin 4D5A' /dev/null")
                  .find("\x1b[1;31m"),
              std::string::npos);
}
