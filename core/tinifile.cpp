// Our own INI reader and writer: the file is split into lines and searched or rewritten as bytes.
#include "tinifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cp932.h"
#include "fdreader.h"
#include "filedescriptor.h"
#include "filefailure.h"
#include "findfile.h"
#include "pathwalk.h"
#include "safefile.h"

namespace hexpeek {
namespace {

/// A value longer than this is cut here when it is read.
constexpr std::size_t kMaxValueBytes = 2047;

/// The file's bytes at `path`, at most `limit` of them. Throws std::system_error with ENOENT for a
/// file that is not there, and with the reason it cannot be read otherwise (EINVAL for one that is
/// not a regular file, EFBIG for one past the limit, ENOENT for a name with no system form).
std::string ReadSettingsFile(const std::string& path, std::size_t limit)
{
    if (path.empty()) {
        throw std::system_error(ENOENT, std::generic_category());
    }
    // Links in the path are followed under the same rule as the write's (see FollowProtectedLinks),
    // and then none. Non-blocking, so that a FIFO in the file's place cannot stall the window.
    const FileDescriptor file(open(FollowProtectedLinks(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        throw std::system_error(errno, std::generic_category());
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) {
        throw std::system_error(S_ISREG(info.st_mode) ? EFBIG : EINVAL, std::generic_category());
    }
    return ReadToEnd(file.get(), limit);
}

/// One line of the file: its bytes without the line end, and the line end as it stood ("\r\n", "\n", "").
struct Line {
    std::string_view text;
    std::string_view end;
};

std::vector<Line> SplitLines(std::string_view content)
{
    std::vector<Line> lines;
    while (!content.empty()) {
        const std::size_t newline = content.find('\n');
        if (newline == std::string_view::npos) {
            lines.push_back({content, {}});
            break;
        }
        std::size_t textEnd = newline;
        if (textEnd > 0 && content[textEnd - 1] == '\r') {
            --textEnd;
        }
        lines.push_back({content.substr(0, textEnd), content.substr(textEnd, newline + 1 - textEnd)});
        content.remove_prefix(newline + 1);
    }
    return lines;
}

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
        const bool doubleByte = cp932::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
        if (doubleByte || (text[i] != ' ' && text[i] != '\t')) {
            end = i + (doubleByte ? 2 : 1);
        }
        if (doubleByte) {
            ++i;
        }
    }
    return text.substr(0, end);
}

/// Names match with ASCII letters in either case; the bytes of a double-byte character match exactly,
/// since its second byte may look like a letter.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (cp932::IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
            ++i;
            continue;
        }
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

/// Offset of the first `wanted` byte that stands as a character of its own, not as the second byte of
/// a double-byte character; npos when there is none.
std::size_t FindChar(std::string_view text, char wanted)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == wanted) {
            return i;
        }
        if (cp932::IsLeadByte(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
    }
    return std::string_view::npos;
}

/// The section a line opens ("[name]"), if it is such a line.
std::optional<std::string_view> SectionOf(std::string_view text)
{
    const std::string_view trimmed = Trim(text);
    if (trimmed.size() < 2 || trimmed.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = FindChar(trimmed, ']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

/// Where a key stands in the file: the line of the key, or, when it is missing, the line after which
/// it would be added (npos when its section is missing too).
struct Place {
    std::size_t keyLine = std::string_view::npos;
    std::size_t sectionEnd = std::string_view::npos;  ///< last non-blank line of the section
};

Place Find(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Place place;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto opened = SectionOf(lines[i].text)) {
            if (inSection) {
                break;  // the first section of that name is the one that counts
            }
            inSection = SameName(*opened, section);
            if (inSection) {
                place.sectionEnd = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!Trim(lines[i].text).empty()) {
            place.sectionEnd = i;
        }
        const std::size_t equals = lines[i].text.find('=');
        if (equals != std::string_view::npos && SameName(Trim(lines[i].text.substr(0, equals)), key)) {
            place.keyLine = i;
            return place;
        }
    }
    return place;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName))
{
    if (!SystemName(fileName_, systemPath_)) {
        systemPath_.clear();
    }
    Load();
}

TIniFile::TIniFile(SafeFile::SystemPath path, std::string shownName)
    : fileName_(std::move(shownName)), systemPath_(std::move(path.path))
{
    Load();
}

void TIniFile::Load()
{
    try {
        content_ = ReadSettingsFile(systemPath_, kMaxFileBytes);
        state_ = State::Read;
    } catch (const std::system_error& failure) {
        // A name without a system form names no file there can be: missing, as the model's reads
        // find it, and unwritable.
        const bool missing = failure.code().value() == ENOENT && !systemPath_.empty();
        state_ = missing ? State::Missing : State::Unreadable;
        readError_ = failure.code().value();
        content_.clear();
    }
}

void TIniFile::Fail(int systemError) const { throw FileFailure(FileFailure::Step::Write, fileName_, systemError); }

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    if (state_ != State::Read) {
        return defaultValue;
    }
    const std::vector<Line> lines = SplitLines(content_);
    const Place place = Find(lines, section, key);
    if (place.keyLine == std::string_view::npos) {
        return defaultValue;
    }
    const std::string_view text = lines[place.keyLine].text;
    const std::string_view value = Trim(text.substr(text.find('=') + 1));
    return std::string(value.substr(0, kMaxValueBytes));
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t defaultValue) const
{
    return IniTextToInteger(ReadString(section, key, ""), defaultValue);
}

std::int32_t IniTextToInteger(const std::string& text, std::int32_t defaultValue)
{
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::size_t prefix = 0;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        prefix = 1;
    } else if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        prefix = 2;
    }
    if (prefix != 0) {
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty() || digits.size() > 8) {
            return defaultValue;
        }
        std::uint32_t value = 0;
        for (const char c : digits) {
            const int d = hexDigit(c);
            if (d < 0) {
                return defaultValue;
            }
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return static_cast<std::int32_t>(value);
    }
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        return defaultValue;
    }
    std::int64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') {
            return defaultValue;
        }
        value = value * 10 + (c - '0');
        if (value > std::int64_t{2147483648}) {
            return defaultValue;
        }
    }
    value = negative ? -value : value;
    if (value > 2147483647 || value < -2147483648LL) {
        return defaultValue;
    }
    return static_cast<std::int32_t>(value);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // A file that exists but could not be read would lose every other line: it is left alone.
    if (state_ == State::Unreadable) {
        Fail(readError_);
    }
    // A line break would end the value and start lines of the writer's choosing (a section, any
    // key), and a NUL ends the file for many readers: such a value is not written at all, and the
    // key keeps what it held.
    for (const std::string* text : {&section, &key, &value}) {
        if (text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return;
        }
    }
    const std::string& content = content_;
    const std::vector<Line> lines = SplitLines(content);
    const Place place = Find(lines, section, key);
    // New lines take the file's own line end, and a new file the INI format's usual CR LF.
    const std::string_view newline = !lines.empty() && lines.front().end == "\n" ? "\n" : "\r\n";

    std::string updated;
    updated.reserve(content.size() + key.size() + value.size() + section.size() + 8);
    auto append = [&](std::string_view text, std::string_view end) {
        updated += text;
        updated += end;
    };
    const bool adding = place.keyLine == std::string_view::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == place.keyLine) {
            const std::string_view text = lines[i].text;
            updated += text.substr(0, text.find('=') + 1);  // the key as the file spells it
            append(value, lines[i].end);
            continue;
        }
        // A last line without a line end gets one only when a new line is to follow it.
        const bool followed =
            adding && (i == place.sectionEnd || (place.sectionEnd == std::string_view::npos && i + 1 == lines.size()));
        append(lines[i].text, lines[i].end.empty() && followed ? newline : lines[i].end);
        if (adding && i == place.sectionEnd) {
            append(key + "=" + value, newline);
        }
    }
    if (place.sectionEnd == std::string_view::npos) {
        append("[" + section + "]", newline);
        append(key + "=" + value, newline);
    }

    if (!updating_) {
        Store(updated);
        state_ = State::Read;
    }
    content_ = std::move(updated);
    if (updating_) {
        state_ = State::Read;
    }
}

void TIniFile::Store(const std::string& content)
{
    if (systemPath_.empty()) {
        Fail(ENOENT);
    }
    try {
        SafeFile file(SafeFile::SystemPath{systemPath_});
        file.Write(content);
        file.Commit();
    } catch (const FileFailure& failure) {
        // Named as the object was opened, in code page 932; the system's reason kept.
        Fail(failure.SystemError());
    }
}

void TIniFile::BeginUpdate()
{
    updating_ = true;
    beforeUpdate_ = content_;
    stateBeforeUpdate_ = state_;
}

void TIniFile::EndUpdate()
{
    if (!updating_) {
        return;
    }
    updating_ = false;
    if (state_ == stateBeforeUpdate_ && content_ == beforeUpdate_) {
        return;
    }
    try {
        Store(content_);
    } catch (...) {
        content_ = std::move(beforeUpdate_);
        state_ = stateBeforeUpdate_;
        throw;
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

}  // namespace hexpeek
