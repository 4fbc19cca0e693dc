// Directory search: literal names by stat, wildcard names by listing the folder and matching.
#include "findfile.h"

#include "filename.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cp932.h"

namespace hexpeek {

// A search is a snapshot. FindFirstFileA collects every matching entry, sizes included, before it
// answers, hands out the first and leaves the rest to FindNextFileA, which only advances an index
// and never looks at the disk again. The handle owns the list until FindClose deletes it, so a
// search that succeeded must be closed once, even after FindNextFileA has answered false.
struct FindSearch {
    std::vector<WIN32_FIND_DATAA> entries;
    std::size_t next = 0;
};

namespace {

/// Matches `name` against `pattern`, both code page 932, a double-byte character counting as one.
bool WildcardMatch(std::string_view pattern, std::string_view name)
{
    auto charLength = [](std::string_view text, std::size_t at) -> std::size_t {
        return cp932::IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
    };
    std::size_t p = 0;
    std::size_t n = 0;
    // Only the latest star is remembered, so a mismatch returns to it rather than recursing. With
    // "*ab" on "aab", the star first takes nothing, "a" matches and "b" fails on the second "a";
    // the star then takes one character and "ab" matches the rest.
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t pl = charLength(pattern, p);
            const std::size_t nl = charLength(name, n);
            // The question mark advances the name by nl, so it takes both bytes of a double-byte
            // character. Other characters are compared bytewise, which makes the match
            // case-sensitive.
            if ((pattern[p] == '?' && pl == 1) || pattern.substr(p, pl) == name.substr(n, nl)) {
                p += pl;
                n += nl;
                continue;
            }
        }
        if (starPattern == std::string_view::npos) {
            return false;
        }
        // Let the last "*" swallow one more character and try again from there.
        starName += charLength(name, starName);
        n = starName;
        p = starPattern;
    }
    // The name is used up, so what remains of the pattern may only be stars, each matching
    // nothing.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

WIN32_FIND_DATAA EntryOf(const struct stat& info, std::string name)
{
    WIN32_FIND_DATAA data;
    const auto size = S_ISDIR(info.st_mode) ? std::uint64_t{0} : static_cast<std::uint64_t>(info.st_size);
    // A size of 5368709120 bytes splits into high 1 and low 1073741824.
    data.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    data.nFileSizeLow = static_cast<std::uint32_t>(size);
    data.cFileName = std::move(name);
    return data;
}

}  // namespace

bool HasWildcards(const std::string& name)
{
    // Neither byte can be the second byte of a double-byte character, so a plain search is exact.
    return name.find_first_of("*?") != std::string::npos;
}

bool SystemName(const std::string& name, std::string& systemName)
{
    auto converted = cp932::ToUtf8Exact(name);
    if (!converted) {
        return false;
    }
    systemName = *std::move(converted);
    return true;
}

HANDLE FindFirstFileA(const std::string& name, WIN32_FIND_DATAA& data)
{
    std::string systemName;
    // An embedded NUL counts as a control character, so it is refused here, before c_str() could
    // cut the name short.
    if (name.empty() || HasControlCharacters(name) || !SystemName(name, systemName)) {
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<FindSearch>();
    const std::size_t slash = name.rfind('/');
    // The folder keeps its slash, so an entry name can be appended to it directly, and a file in
    // the root gets "/" rather than an empty folder.
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string last = name.substr(folder.size());
    if (last.empty()) {
        return INVALID_HANDLE_VALUE;  // a name ending in "/" names no entry
    }
    if (!HasWildcards(last)) {
        struct stat info {};
        if (stat(systemName.c_str(), &info) != 0) {
            return INVALID_HANDLE_VALUE;
        }
        search->entries.push_back(EntryOf(info, last));
    } else {
        std::string systemFolder;
        if (!SystemName(folder.empty() ? "." : folder, systemFolder)) {
            return INVALID_HANDLE_VALUE;
        }
        DIR* dir = opendir(systemFolder.c_str());
        if (dir == nullptr) {
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string_view entryName = entry->d_name;
            if (entryName == "." || entryName == "..") {
                continue;
            }
            // An entry whose name has no code page 932 form cannot be named by the program at all.
            if (auto converted = cp932::FromUtf8(entryName); converted && WildcardMatch(last, *converted)) {
                names.push_back(*std::move(converted));
            }
        }
        closedir(dir);
        // readdir promises no order; sorting by bytes makes the sequence of results repeatable.
        std::sort(names.begin(), names.end());
        for (std::string& entryName : names) {
            std::string entrySystemName;
            struct stat info {};
            // An entry that stat cannot reach, such as one removed since the listing or a dangling
            // link, is left out without ending the search.
            if (SystemName(folder + entryName, entrySystemName) && stat(entrySystemName.c_str(), &info) == 0) {
                search->entries.push_back(EntryOf(info, std::move(entryName)));
            }
        }
    }
    if (search->entries.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    data = search->entries.front();
    search->next = 1;
    return search.release();
}

bool FindNextFileA(HANDLE search, WIN32_FIND_DATAA& data)
{
    if (search == INVALID_HANDLE_VALUE || search->next >= search->entries.size()) {
        return false;
    }
    data = search->entries[search->next++];
    return true;
}

// Deleting a null pointer does nothing, so INVALID_HANDLE_VALUE may be passed too.
void FindClose(HANDLE search) { delete search; }

}  // namespace hexpeek
