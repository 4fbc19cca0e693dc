// Directory search over POSIX: the entries a name matches, "*" and "?" allowed in its last part.
#pragma once

#include <cstdint>
#include <string>

namespace hexpeek {

/// What a directory search tells of one entry.
struct WIN32_FIND_DATAA {
    std::uint32_t nFileSizeHigh = 0;  ///< upper 32 bits of the size in bytes
    std::uint32_t nFileSizeLow = 0;   ///< lower 32 bits
    std::string cFileName;            ///< the entry's own name, code page 932
};

/// A running directory search.
struct FindSearch;
using HANDLE = FindSearch*;
inline const HANDLE INVALID_HANDLE_VALUE = nullptr;

/// Starts a search for the entries that `name` (code page 932) matches and fills `data` for the first.
/// "*" (any run of characters) and "?" (one character) match in the last part of the name only, case
/// included; without them the name matches at most its own entry. A folder matches its own entry with
/// size 0. Answers INVALID_HANDLE_VALUE when nothing matches or no search can be made, for example when
/// the name is not valid code page 932.
[[nodiscard]] HANDLE FindFirstFileA(const std::string& name, WIN32_FIND_DATAA& data);

/// Fills `data` for the next entry; answers false when there is none.
[[nodiscard]] bool FindNextFileA(HANDLE search, WIN32_FIND_DATAA& data);

/// Ends the search.
void FindClose(HANDLE search);

/// True when `name` (code page 932) holds "*" or "?".
[[nodiscard]] bool HasWildcards(const std::string& name);

/// Sets `systemName` to `name` (code page 932) as the system's file calls take it (UTF-8). Answers false,
/// leaving it unchanged, when some byte sequence of `name` is not code page 932: such a name can only
/// carry the placeholder of a character that had no code page 932 form, and must match no file.
[[nodiscard]] bool SystemName(const std::string& name, std::string& systemName);

}  // namespace hexpeek
