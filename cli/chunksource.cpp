// Positioned reads of a file's chunks, and in-order reads of a stream's chunks with the overlap carried over.
#include "chunksource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "datafile.h"

namespace hexpeek::cli {

// A chunk size of 0 is raised to 1, since otherwise every chunk would begin at 0 and the file
// would never end. If fstat fails, the input is read as a stream.
ChunkSource::ChunkSource(int fd, std::size_t chunkBytes, std::size_t overlap)
    : fd_(fd), chunkBytes_(std::max<std::size_t>(chunkBytes, 1)), overlap_(overlap)
{
    if (fstat(fd_, &before_) == 0 && S_ISREG(before_.st_mode)) {
        seekable_ = true;
        size_ = static_cast<std::uint64_t>(before_.st_size);
    }
}

bool ChunkSource::Next(std::uint64_t& index, std::vector<std::uint8_t>& bytes)
{
    return seekable_ ? NextOfFile(index, bytes) : NextOfStream(index, bytes);
}

bool ChunkSource::NextOfFile(std::uint64_t& index, std::vector<std::uint8_t>& bytes)
{
    // The atomic counter gives each thread its own chunk without a lock.
    index = next_.fetch_add(1);
    const std::uint64_t begin = index * chunkBytes_;
    // Chunks hold at least one byte, so an index above the size is past the end even where the
    // product has wrapped.
    if (begin >= size_ || index > size_) {
        return false;
    }
    // With 10 bytes, chunks of 4 and an overlap of 2, the chunks begin at 0, 4 and 8 and hold 6, 6
    // and 2 bytes.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_ + overlap_, size_ - begin));
    bytes.resize(wanted);
    std::size_t got = 0;
    while (got < wanted) {
        // May return fewer bytes than asked, hence the loop; it leaves the descriptor's shared
        // position alone, so threads do not disturb each other.
        const ssize_t n = pread(fd_, bytes.data() + got, wanted - got, static_cast<off_t>(begin + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ReadFailed{errno};
        }
        if (n == 0) {
            throw ReadFailed{0};  // the file is shorter than it was: it changed while it was read
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool ChunkSource::NextOfStream(std::uint64_t& index, std::vector<std::uint8_t>& bytes)
{
    // Held through the reads, so that bytes, carry and index stay in stream order.
    const std::lock_guard lock(streamMutex_);
    if (ended_ && carry_.empty()) {
        return false;
    }
    bytes.assign(carry_.begin(), carry_.end());
    const std::size_t wanted = chunkBytes_ + overlap_;
    bytes.resize(wanted);
    std::size_t got = carry_.size();
    while (!ended_ && got < wanted) {
        const ssize_t n = read(fd_, bytes.data() + got, wanted - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ReadFailed{errno};
        }
        if (n == 0) {
            // Remembered so that later calls only hand out the carry and do not read again.
            ended_ = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (got == 0) {
        return false;
    }
    // The bytes past this chunk's starts begin the next one.
    carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(got, chunkBytes_)), bytes.end());
    // Taken only once there are bytes to return, so a stream's indices have no gaps.
    index = next_.fetch_add(1);
    return true;
}

bool ChunkSource::Unchanged() const
{
    if (!seekable_) {
        return true;
    }
    struct stat after {};
    // A failing fstat counts as changed.
    return fstat(fd_, &after) == 0 && SameFileState(before_, after);
}

}  // namespace hexpeek::cli
