// Fuzz target: the INI reader and writer over an arbitrary settings file, checked line by line.
//
// Input: byte 0 picks the section and key, byte 1 the value's length (in steps of 16 bytes, so that
// values beyond the 2047-byte cut occur), and the rest is the file's content as it stands on disk.
// The value is made of the content's own bytes with CR, LF and NUL replaced (a value holding one is
// never written, as the INI tests check).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filefailure.h"
#include "fuzzcheck.h"
#include "tinifile.h"

const char* const hexpeek::fuzz::kTargetName = "fuzz_inifile";

namespace {

using hexpeek::fuzz::CharStarts;
using hexpeek::fuzz::Check;
using hexpeek::fuzz::Fail;
using hexpeek::fuzz::IsLeadByte;

constexpr std::size_t kMaxValueBytes = 2047;

// One folder per process, removed at exit; the same file is rewritten by every run. A memory-backed
// folder is preferred because every write of the settings object flushes the file to its disk.
struct TempFolder {
    std::string folder;
    std::string file;

    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (base != nullptr ? base : "/tmp");
        std::string pattern = root + "/hexpeek-fuzz-ini-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            Fail("no temporary folder");
        }
        folder = pattern;
        file = folder + "/settings.ini";
    }
    ~TempFolder()
    {
        std::remove(file.c_str());
        rmdir(folder.c_str());
    }
};

const TempFolder& Temp()
{
    static const TempFolder temp;
    return temp;
}

void WriteFile(const std::string& name, std::string_view content)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
        Fail("cannot write the settings file");
    }
}

std::string ReadFile(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        Fail("cannot read the settings file back");
    }
    std::string content;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        content.append(buffer, n);
    }
    std::fclose(f);
    return content;
}

struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n" or "" for a last line without one
};

// The file format's own line split: lines end at LF, a CR just before it belongs to the line end.
std::vector<Line> Split(std::string_view content)
{
    std::vector<Line> lines;
    while (!content.empty()) {
        const std::size_t lf = content.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back({std::string(content), ""});
            break;
        }
        const std::size_t textEnd = lf > 0 && content[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back(
            {std::string(content.substr(0, textEnd)), std::string(content.substr(textEnd, lf + 1 - textEnd))});
        content.remove_prefix(lf + 1);
    }
    return lines;
}

// Blanks around a name or value go; a blank that is the second byte of a double-byte character stays.
std::string_view Trim(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    text.remove_prefix(begin);
    // Only a blank that is a character of its own goes: one after a lead byte is that character's second byte.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool doubleByte = IsLeadByte(text[i]) && i + 1 < text.size();
        if (doubleByte || (text[i] != ' ' && text[i] != '\t')) {
            end = i + (doubleByte ? 2 : 1);
        }
        if (doubleByte) {
            ++i;
        }
    }
    return text.substr(0, end);
}

// Whether a single-byte character of `name` is one of `bytes`; the second byte of a double-byte
// character is no such character even when it has the same value.
bool HasSingleByteOf(std::string_view name, std::string_view bytes)
{
    for (const std::size_t i : CharStarts(name)) {
        if (!(IsLeadByte(name[i]) && i + 1 < name.size()) && bytes.find(name[i]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A name the format can hold as written: not empty, no blanks around it, no line end, no "=" (which
// would end a key) or "]" (which would end a section), and not opening with "[" (a section line).
bool UsableName(std::string_view name)
{
    return !name.empty() && name.size() <= 64 && Trim(name) == name && !HasSingleByteOf(name, "\r\n=]") &&
           name.front() != '[';
}

// The documented name rule: equal without regard to the case of ASCII letters, character by character.
bool SameName(std::string_view a, std::string_view b)
{
    const std::vector<std::size_t> as = CharStarts(a);
    if (a.size() != b.size() || as != CharStarts(b)) {
        return false;
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t n = 0; n < as.size(); ++n) {
        const std::size_t i = as[n];
        const std::size_t length = (n + 1 < as.size() ? as[n + 1] : a.size()) - i;
        if (length == 1 ? lower(a[i]) != lower(b[i]) : a.substr(i, length) != b.substr(i, length)) {
            return false;
        }
    }
    return true;
}

// The section a line opens, "[name]" with blanks allowed around both; the "]" is a character of its own.
std::optional<std::string_view> SectionOf(std::string_view text)
{
    const std::string_view trimmed = Trim(text);
    if (trimmed.size() < 2 || trimmed.front() != '[') {
        return std::nullopt;
    }
    for (const std::size_t i : CharStarts(trimmed)) {
        if (trimmed[i] == ']' && i > 0) {
            return Trim(trimmed.substr(1, i - 1));
        }
    }
    return std::nullopt;
}

// Whether `key` stands in the first section named `section`, by the documented rules alone.
bool ModelHasKey(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    bool inSection = false;
    for (const Line& line : lines) {
        if (const auto opened = SectionOf(line.text)) {
            if (inSection) {
                return false;
            }
            inSection = SameName(*opened, section);
            continue;
        }
        const std::size_t equals = line.text.find('=');
        if (inSection && equals != std::string::npos &&
            SameName(Trim(std::string_view(line.text).substr(0, equals)), key)) {
            return true;
        }
    }
    return false;
}

// Section and key names to try: those the content spells, so that existing keys are hit, and fixed
// ones for missing sections and keys. Case is flipped on some, since names match without regard to it.
void CollectNames(const std::vector<Line>& lines, std::vector<std::string>& sections, std::vector<std::string>& keys)
{
    sections = {"Settings", "new section"};
    keys = {"Key", "added"};
    for (const Line& line : lines) {
        if (const auto opened = SectionOf(line.text)) {
            if (UsableName(*opened)) {
                sections.emplace_back(*opened);
            }
            continue;
        }
        const std::size_t equals = line.text.find('=');
        if (equals != std::string::npos) {
            const std::string_view name = Trim(std::string_view(line.text).substr(0, equals));
            if (UsableName(name)) {
                keys.emplace_back(name);
            }
        }
    }
}

std::string FlipCase(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

// Whether line `b` of the written file is line `a` of the original, byte for byte. A last line without
// a line end may get the file's line end when a line is added after it; a CR at its end then joins
// that line end, which the split sees as a shorter text with the line end "\r\n".
bool SameLine(const Line& a, const Line& b, const std::string& newline)
{
    if (a.end.empty()) {
        return a.text + newline == b.text + b.end || (a.text == b.text && b.end.empty());
    }
    return a.text == b.text && a.end == b.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    if (inputSize < 2) {
        return 0;
    }
    const std::string content(reinterpret_cast<const char*>(input + 2), inputSize - 2);
    const std::string& fileName = Temp().file;
    WriteFile(fileName, content);

    const std::vector<Line> original = Split(content);
    std::vector<std::string> sections;
    std::vector<std::string> keys;
    CollectNames(original, sections, keys);

    hexpeek::TIniFile ini(fileName);
    // Reading every named key of every named section: no value may come back longer than the cut.
    for (const std::string& s : sections) {
        for (const std::string& k : keys) {
            Check(ini.ReadString(s, k, "").size() <= kMaxValueBytes, "a value read is longer than 2047 bytes");
            (void)ini.ReadInteger(s, k, 0);
        }
    }

    const std::uint8_t pick = input[0];
    std::string section = sections[(pick & 0x0F) % sections.size()];
    std::string key = keys[((pick >> 4) & 0x07) % keys.size()];
    if ((pick & 0x80) != 0) {
        section = FlipCase(section);
        key = FlipCase(key);
    }
    const std::size_t valueLength = std::size_t{input[1]} * 16 + (input[1] & 0x0F);
    std::string value;
    for (std::size_t i = 0; i < valueLength; ++i) {
        const char c = content.empty() ? 'v' : content[i % content.size()];
        value += c == '\r' || c == '\n' || c == '\0' ? '.' : c;
    }

    const bool existed = ini.ReadString(section, key, "A") != "A" || ini.ReadString(section, key, "B") != "B";
    Check(existed == ModelHasKey(original, section, key),
          "the reader finds a key the name rules do not (or misses one)");
    try {
        ini.WriteString(section, key, value);
    } catch (const hexpeek::FileFailure&) {
        Fail("WriteString failed on a writable file");
    }
    // A name holding a lone CR or a NUL (taken from the file's own lines) would put a line break into
    // the file or end the line for many readers: such a write is not made at all.
    constexpr std::string_view kBreaks("\r\n\0", 3);
    if (section.find_first_of(kBreaks) != std::string::npos || key.find_first_of(kBreaks) != std::string::npos) {
        Check(ReadFile(fileName) == content, "a name holding a line break or a NUL was written");
        return 0;
    }
    const std::string wanted(Trim(value).substr(0, kMaxValueBytes));
    Check(ini.ReadString(section, key, "\x01") == wanted, "the written key does not read back its value");

    const std::string updated = ReadFile(fileName);
    const std::vector<Line> now = Split(updated);
    const std::string newline = !original.empty() && original.front().end == "\n" ? "\n" : "\r\n";
    if (existed) {
        // The key's line alone changes: it keeps the text up to its "=" and takes the value.
        Check(now.size() == original.size(), "replacing a value changed the number of lines");
        std::size_t changed = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i].text == original[i].text && now[i].end == original[i].end) {
                continue;
            }
            ++changed;
            const std::string& old = original[i].text;
            Check(old.find('=') != std::string::npos && now[i].end == original[i].end &&
                      now[i].text == old.substr(0, old.find('=') + 1) + value,
                  "the replaced line is not the old key with the new value");
        }
        Check(changed <= 1, "replacing a value changed more than one line");
    } else {
        // One line (the key) or two (a new section and the key) are added; every other line stays.
        const std::string keyLine = key + "=" + value;
        Check(now.size() == original.size() + 1 || now.size() == original.size() + 2,
              "adding a key added another number of lines");
        std::size_t o = 0;
        std::size_t added = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (o < original.size() && SameLine(original[o], now[i], newline)) {
                Check(!original[o].end.empty() || now[i].end.empty() || i + 1 < now.size(),
                      "a line end was added with nothing after it");
                ++o;
                continue;
            }
            ++added;
            const bool isKey = now[i].text == keyLine;
            const bool isSection = now[i].text == "[" + section + "]" && now.size() == original.size() + 2;
            Check((isKey || isSection) && now[i].end == newline, "an added line is neither the key nor its section");
        }
        Check(o == original.size() && added == now.size() - original.size(), "adding a key lost a line");
    }

    // An integer written to the same key reads back the same.
    const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(input[0]) << 24 |
                                                  static_cast<std::uint32_t>(input[1]) << 8 | input[0]);
    ini.WriteInteger(section, key, number);
    Check(ini.ReadInteger(section, key, number ^ 1) == number, "a written integer does not read back");
    Check(hexpeek::IniTextToInteger(std::to_string(number), number ^ 1) == number, "decimal text does not convert");
    return 0;
}
