// The input of a streamed search cut into overlapping chunks: a file read anywhere, or a stream read in order.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hexpeek::cli {

/// Chunk c of the input is its bytes from c * ChunkBytes() on, ChunkBytes() + Overlap() of them (fewer
/// at the end), so that every match starting in the chunk's first ChunkBytes() bytes lies in it whole,
/// and a match across two chunks is found once, in the chunk it starts in.
///
/// A regular file is read with positioned reads, by any number of threads at once; anything else (a
/// pipe, standard input) is read in order, one chunk at a time, whoever asks. Reading never blocks
/// forever on a regular file; a stream waits for its writer as any reader does.
class ChunkSource {
public:
    /// Reads the open descriptor `fd` (not owned) in chunks of `chunkBytes` (at least 1) overlapping
    /// by `overlap` bytes (the longest key's length - 1).
    ChunkSource(int fd, std::size_t chunkBytes, std::size_t overlap);

    [[nodiscard]] std::size_t ChunkBytes() const noexcept { return chunkBytes_; }
    [[nodiscard]] std::size_t Overlap() const noexcept { return overlap_; }
    /// Whether the input is a regular file, whose size is known from the start.
    [[nodiscard]] bool Seekable() const noexcept { return seekable_; }
    /// A regular file's size when the search began; 0 for a stream.
    [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }

    /// Takes the next chunk: sets `index` and fills `bytes` with its bytes. Answers false when the
    /// input has no more. Throws ReadFailed when a read fails or a regular file turns out shorter
    /// than it was.
    bool Next(std::uint64_t& index, std::vector<std::uint8_t>& bytes);

    /// Whether a regular file is still as it was when the search began: the same file, size and
    /// modification time. Always true for a stream.
    [[nodiscard]] bool Unchanged() const;

    /// A read that failed, or a file that changed while it was read.
    struct ReadFailed {
        int error;
    };

private:
    bool NextOfFile(std::uint64_t& index, std::vector<std::uint8_t>& bytes);
    bool NextOfStream(std::uint64_t& index, std::vector<std::uint8_t>& bytes);

    int fd_;
    std::size_t chunkBytes_;
    std::size_t overlap_;
    bool seekable_ = false;
    std::uint64_t size_ = 0;
    struct stat before_ {};
    std::atomic<std::uint64_t> next_{0};
    // A stream's state, under the mutex: the bytes read ahead that begin the next chunk.
    std::mutex streamMutex_;
    std::vector<std::uint8_t> carry_;
    bool ended_ = false;
};

}  // namespace hexpeek::cli
