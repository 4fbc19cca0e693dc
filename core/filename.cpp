// Folder and extension rules on code page 932 names, and the program's own path.
#include "filename.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "cp932.h"
#include "settingslocation.h"

namespace hexpeek {
namespace {

/// Visits each character of `name` with its start offset; a double-byte character is visited once.
template <class Visit>
void ForEachChar(std::string_view name, Visit visit)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        visit(i);
        if (cp932::IsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
            ++i;
        }
    }
}

/// Offset just past the last separator (0 when there is none), and the start of the character
/// before that separator (npos when the separator is the first character).
struct LastSeparator {
    std::size_t end = 0;
    std::size_t previousChar = std::string_view::npos;
};

LastSeparator FindLastSeparator(std::string_view name, const PathRules& rules)
{
    LastSeparator found;
    std::size_t previous = std::string_view::npos;
    ForEachChar(name, [&](std::size_t i) {
        if (rules.separators.find(name[i]) != std::string_view::npos) {
            found.end = i + 1;
            found.previousChar = previous;
        }
        previous = i;
    });
    return found;
}

}  // namespace

std::string ExtractFileDir(std::string_view name, const PathRules& rules)
{
    const LastSeparator last = FindLastSeparator(name, rules);
    std::size_t length = last.end;
    if (length > 1 && name[length - 1] == rules.folderSeparator && last.previousChar != std::string_view::npos) {
        // The separator before the name goes, unless it belongs to a root: "C:\" or "/".
        const std::size_t before = last.previousChar;
        const bool doubleByte = cp932::IsLeadByte(static_cast<unsigned char>(name[before])) && before + 1 < length - 1;
        if (doubleByte || rules.rootMarks.find(name[before]) == std::string_view::npos) {
            --length;
        }
    }
    return std::string(name.substr(0, length));
}

std::string ChangeFileExt(std::string_view name, std::string_view extension, const PathRules& rules)
{
    const std::size_t nameStart = FindLastSeparator(name, rules).end;
    std::size_t dot = std::string_view::npos;
    ForEachChar(name.substr(nameStart), [&](std::size_t i) {
        if (name[nameStart + i] == '.') {
            dot = nameStart + i;
        }
    });
    std::string result(name.substr(0, dot));
    result += extension;
    return result;
}

bool HasControlCharacters(std::string_view name) noexcept
{
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

std::string GetModuleFileNameA() { return cp932::FromUtf8(ExecutablePath()).value_or(""); }

}  // namespace hexpeek
