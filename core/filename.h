// Rules on file names as byte strings in code page 932: the folder of a name, the extension.
#pragma once

#include <string>
#include <string_view>

namespace hexpeek {

/// How names are separated into folders on one system.
struct PathRules {
    /// Bytes that end a folder part of a name ("/" here; "\" and ":" on the other system).
    std::string_view separators;
    /// The separator that a folder's own name may end in ("/" or "\").
    char folderSeparator;
    /// Characters that, standing before a final separator, make it part of a root ("/" alone, or "C:\").
    std::string_view rootMarks;
};

/// The rules of this system: "/" separates, and a root keeps its "/".
inline constexpr PathRules kPosixRules{"/", '/', "/"};
/// The rules of names written with drive letters and backslashes.
inline constexpr PathRules kDriveRules{"\\:", '\\', ":\\"};

/// The folder part of `name`: up to its last separator, without that separator unless it belongs to a
/// root. "/data/x.bin" gives "/data", "/x.bin" gives "/", a bare name gives "". With the drive rules
/// "C:\data\x.bin" gives "C:\data" and "C:\x.bin" gives "C:\". A byte 0x5C that is the second byte of
/// a double-byte character is never a separator, so "D:\表\a.txt" gives "D:\表".
[[nodiscard]] std::string ExtractFileDir(std::string_view name, const PathRules& rules = kPosixRules);

/// `name` with its extension replaced by `extension` (which brings its own "."): the extension is the
/// part from the last "." after the last separator; without one, `extension` is appended.
[[nodiscard]] std::string ChangeFileExt(std::string_view name, std::string_view extension,
                                        const PathRules& rules = kPosixRules);

/// True when `name` holds a control character (bytes 0x00-0x1F and 0x7F; in code page 932 they are
/// never part of a double-byte character). Such a name names no file the program loads: a CR LF in
/// it would otherwise split the log's "File:" line and let a name forge lines of the log.
[[nodiscard]] bool HasControlCharacters(std::string_view name) noexcept;

/// The program's own full path, code page 932 (from /proc/self/exe). Empty if it cannot be read
/// or cannot be represented.
[[nodiscard]] std::string GetModuleFileNameA();

}  // namespace hexpeek
