// Room in a file kept in memory, mapped so that several threads can fill a save's bytes at once.
#pragma once

#include <cstdint>
#include <optional>

#include "mappedroom.h"
#include "safefile.h"

namespace hexpeek {

/// Where `file` is written as a temporary file on a file system kept in memory (tmpfs), lengthens
/// it by `length` bytes and answers them mapped, to be filled before Commit (from several threads,
/// each preparing its bytes first); they count as written, and Write goes on after them. Nothing,
/// and the file as it was, where write() is as good (a disk sets the pace either way), where the
/// save is in place (a failed save must be undone by writes), for `length` 0, or where the system
/// refuses the mapping. Throws FileFailure{Write} when the file cannot be made that long.
[[nodiscard]] std::optional<MappedRoom> MapInMemoryFile(SafeFile& file, std::uint64_t length);

}  // namespace hexpeek
