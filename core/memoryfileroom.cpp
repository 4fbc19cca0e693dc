// The tmpfs test and the mapping of a save's next bytes.
#include "memoryfileroom.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace hexpeek {

std::optional<MappedRoom> MapInMemoryFile(SafeFile& file, std::uint64_t length)
{
    // Only a file kept in memory gains: there one write() at a time copies into fresh pages, while
    // on a disk the disk sets the pace either way.
    struct statfs where {};
    if (file.InPlace() || length == 0 || fstatfs(file.Descriptor(), &where) != 0 || where.f_type != TMPFS_MAGIC) {
        return std::nullopt;
    }
    const std::uint64_t at = file.Extend(length);
    std::optional<MappedRoom> room = MappedRoom::Map(file.Descriptor(), at, length);
    if (!room) {
        file.Retract(length);
    }
    return room;
}

}  // namespace hexpeek
