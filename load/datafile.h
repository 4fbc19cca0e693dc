// The file check and the whole-file read that every way of loading a file goes through.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bytebuffer.h"
#include "checkedname.h"
#include "filedescriptor.h"
#include "units.h"

namespace hexpeek {

/// Checks that `name` (its code page 932 form, "*" and "?" allowed) matches some entry, and answers
/// the size in bytes of the last match. No size is refused here: whether the data fits is the
/// memory's to say (ReadDataFile), and a streamed search never holds it whole.
/// Throws FileFailure{Find} when nothing matches (the errno of a look at the name, ENOENT for a
/// pattern) and for a name holding a control character (EINVAL).
std::int64_t CheckDataFile(const CheckedName& name);

/// What OpenDataFile lets through beyond the window's rules.
struct OpenRules {
    /// A FIFO or a device is opened too, to be read as a stream (hexpeek-find's operands; a FIFO's
    /// open then waits for its writer, as any reader's does).
    bool streamsToo = false;
    /// A name holding a control character is opened too: for hexpeek-find's forms that never write
    /// the log, whose format has no place for one.
    bool controlCharacters = false;
    /// The path is one with its links resolved already, opened following no link at all
    /// (OpenFollowingNoLink), for the files of a walk, whose folders another user could turn into
    /// links after the listing.
    bool noLinks = false;
    /// The path to open in place of the name's system form: a walk's with the links of the folder
    /// given resolved; empty: the system form.
    std::string_view linkFree;
};

/// Opens `name` by its system form for reading as ReadDataFile does, refusing with
/// FileFailure{Open}, naming the name: a name with wildcards, a control character (unless `rules`
/// let it through) or no system form, each with its Why and errno 0; a folder (EISDIR); a FIFO or a
/// device unless `rules` let them through (Why::NotRegularFile); a link another user planted in a
/// shared folder (EACCES, Why::PlantedLink); and what the open refuses, with its errno. `status`,
/// when given, gets the open file's status (fstat), which the open looks at anyway.
[[nodiscard]] FileDescriptor OpenDataFile(const CheckedName& name, const OpenRules& rules = {},
                                          struct stat* status = nullptr);

/// Told how many bytes have been read so far, after each read step (at most kReadChunk, 8 MiB), so that
/// a program can show how far a long load has come.
using ReadProgress = std::function<void(std::int64_t readSoFar)>;

/// The loaded data: a buffer of the checked size, and how many bytes of it the file filled.
struct DataFile {
    std::unique_ptr<ByteBuffer> buffer;
    std::int64_t size = 0;  ///< bytes read; below the checked size when the file shrank meanwhile
};

/// Reads at most `size` bytes of the file `name` into a new buffer of `size` bytes,
/// with large reads straight into the buffer on several threads (ReadInParallel) and no second copy.
///
/// Throws EOutOfMemory, before anything is read, when the buffer cannot be had (ByteBuffer);
/// FileFailure{Open} as OpenDataFile; FileFailure{Read} with the errno when reading fails, and
/// FileFailure{Changed} when the file changed while it was read (its identity, size, modification
/// or change time differ after the read from what they were at the open, or fewer bytes came).
///
/// `progress`, when given, is called on the calling thread with rising totals of bytes read, at least
/// once per kReadChunk that thread reads, the last with the total loaded; an exception it throws ends
/// the read and propagates.
[[nodiscard]] DataFile ReadDataFile(const CheckedName& name, std::int64_t size, const ReadProgress& progress = {});

/// Whether two looks at one open file show it unchanged: the same file, size, modification time and
/// change time (which, unlike the modification time, no copy that keeps times can put back).
[[nodiscard]] bool SameFileState(const struct stat& before, const struct stat& after);

}  // namespace hexpeek
