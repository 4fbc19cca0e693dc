// The file check and the whole-file read that every way of loading a file goes through.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "bytebuffer.h"
#include "filedescriptor.h"
#include "units.h"

namespace hexpeek {

/// Tells the user why a file was refused; the text is code page 932.
using RefusalSink = std::function<void(const std::string& message)>;

/// Checks that `name` (code page 932, "*" and "?" allowed) matches some entry and that no match has
/// 4 GiB or more. Answers 0 and stores the size of the last match (its lower 32 bits, as a signed value)
/// in `size`, or tells `refuse` why and answers -1: "ファイル <name>がよめません(T_T)" when nothing
/// matches, "ファイル <name>が大きすぎっす(T_T)" for a match of 4 GiB or more.
/// With SizeLimits::None no size is refused (for a search that never holds the file whole); `size`
/// then means nothing.
enum class SizeLimits {
    Window,
    None
};
int CheckDataFile(const std::string& name, ByteCount& size, const RefusalSink& refuse,
                  SizeLimits limits = SizeLimits::Window);

/// Opens `name` (code page 932) for reading as ReadDataFile does, refusing what it refuses with its
/// "ファイル <name> を開けません". The exception's SystemError() is the open's errno, EISDIR for a
/// folder, and 0 when the name (wildcards, a control character, no system form) or the kind of file
/// (a FIFO, a device) is refused.
[[nodiscard]] FileDescriptor OpenDataFile(const std::string& name);

/// Told how many bytes have been read so far, after each read step (at most kReadChunk, 8 MiB), so that
/// a program can show how far a long load has come.
using ReadProgress = std::function<void(ByteCount readSoFar)>;

/// The loaded data: a buffer of the checked size, and how many bytes of it the file filled.
struct DataFile {
    std::unique_ptr<ByteBuffer> buffer;
    ByteCount size = 0;  ///< bytes read; below the checked size when the file shrank meanwhile
};

/// Reads at most `size` bytes of the file `name` (code page 932) into a new buffer of `size` bytes,
/// with large reads straight into the buffer on several threads (ReadInParallel) and no second copy.
///
/// Throws Exception: EOutOfMemory when the buffer cannot be had (`size` negative, that is 2 GiB or
/// more); "ファイル <name> を開けません" when the name holds wildcards, is not valid code page 932, or
/// names a folder or anything else that is not a regular file, or cannot be opened; "ファイル <name>
/// を読み込めません" when reading fails, or when the file changed while it was read (its size,
/// identity or modification time differ after the read from what they were at the open).
///
/// `progress`, when given, is called on the calling thread with rising totals of bytes read, at least
/// once per kReadChunk that thread reads, the last with the total loaded; an exception it throws ends
/// the read and propagates.
[[nodiscard]] DataFile ReadDataFile(const std::string& name, ByteCount size, const ReadProgress& progress = {});

/// Whether two looks at one open file show it unchanged: the same file, size and modification time.
[[nodiscard]] bool SameFileState(const struct stat& before, const struct stat& after);

}  // namespace hexpeek
