// The input of a streamed search cut into overlapping chunks: a file read anywhere, or a stream read in order.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace hexpeek {

/// The part of the input searched: `length` bytes from `start` (fewer where the input ends), in
/// the input's own offsets. A stream's bytes before `start` are passed over (by a seek where it
/// can seek, a device; by reads where it cannot, a pipe).
struct InputRegion {
    std::uint64_t start = 0;
    std::uint64_t length = UINT64_MAX;
};

/// Chunk c of the input is its bytes from c * ChunkBytes() on, ChunkBytes() + Overlap() of them (fewer
/// at the end), so that every match starting in the chunk's first ChunkBytes() bytes lies in it whole,
/// and a match across two chunks is found once, in the chunk it starts in.
///
/// A regular file is mapped and its chunks are read where they lie, by any number of threads at once,
/// the pages of each 8 MiB of chunks unmapped again once all of them are done (the file's pages stay
/// in the page cache; this process keeps only the chunks near those it is scanning); where it cannot
/// be mapped (one source of the process maps at a time, and a file of one chunk is not worth it) or
/// the caller asks for reads,
/// positioned reads copy its chunks instead. Anything else (a pipe, standard input) is
/// read in order, one chunk at a time. A stream waits for its writer as any reader does.
///
/// A mapped file cut short while it is read would end the process by SIGBUS: a handler puts zeros in
/// place of the missing pages and the read is then reported as changed (Unchanged() is false).
class ChunkSource {
public:
    /// The status of the open descriptor `fd` as a source takes it: a failed look reads as no regular
    /// file, a stream, whose reads then tell the failure.
    [[nodiscard]] static struct stat StatusOf(int fd) noexcept;

    /// Whether the open file `fd` of this status is read as a file whose size is known from the
    /// start: a regular file, but for one of the system's own (on procfs, sysfs and their kind), whose
    /// size says nothing of what it holds. Any other input is read in order to its end, as a stream.
    [[nodiscard]] static bool IsSizedFile(int fd, const struct stat& status) noexcept;

    /// Reads the open descriptor `fd` (not owned), whose status StatusOf has just given as `status`,
    /// in chunks of `chunkBytes` (at least 1) overlapping by `overlap` bytes (the longest key's
    /// length - 1). `mayMap` false: a file is read by positioned reads only (one of many searched side
    /// by side: each mapping and unmapping would hold up every other thread's use of memory). Chunk 0
    /// begins at `region.start`; a match must lie in the region whole.
    /// `lead`: the bytes before each chunk that Read makes readable too (a hit's context), fewer at
    /// the region's start.
    ChunkSource(int fd, const struct stat& status, std::size_t chunkBytes, std::size_t overlap, bool mayMap = true,
                InputRegion region = {}, std::size_t lead = 0);
    ~ChunkSource();
    ChunkSource(const ChunkSource&) = delete;
    ChunkSource& operator=(const ChunkSource&) = delete;

    [[nodiscard]] std::size_t ChunkBytes() const noexcept { return chunkBytes_; }
    [[nodiscard]] std::size_t Overlap() const noexcept { return overlap_; }
    /// Whether the input is a regular file, whose size is known from the start.
    [[nodiscard]] bool Seekable() const noexcept { return seekable_; }
    /// A regular file's bytes in the region when the search began; 0 for a stream.
    [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }
    /// Where chunk 0 begins in the input: the region's start.
    [[nodiscard]] std::uint64_t Start() const noexcept { return start_; }
    /// A regular file's state when the search began (see SameFileState), to compare a later search of
    /// the same file with.
    [[nodiscard]] const struct stat& State() const noexcept { return before_; }

    /// Reads chunk `index`: sets `bytes` to its bytes, which lie in the mapped file or in `buffer` (the
    /// caller's own, reused from chunk to chunk; it only grows, up to a chunk and 4 KiB). Answers false when the
    /// input has no such chunk. Throws FileFailure{Read} with the errno when a read fails, and FileFailure{Changed}
    /// when a regular file turns out shorter than it was (the failure names no file: the caller knows it).
    ///
    /// A file's chunks may be read in any order, by any number of threads at once. A stream's are
    /// read in order: the call for chunk i waits until chunk i - 1 has been read, so each index must
    /// be asked for exactly once, from 0 on, with no gap (a failed or ended stream answers false to
    /// every call still waiting).
    /// `before`, when given, is set to the bytes just before `bytes` that may be read too: up to the
    /// lead asked for.
    bool Read(std::uint64_t index, std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t>& bytes,
              std::size_t* before = nullptr);

    /// Done with chunk `index`: a mapped file's pages of it leave this process.
    void Done(std::uint64_t index);

    /// Whether a regular file is still as it was when the search began: the same file, size,
    /// modification and change times, and no page of it gone missing under a reader (a chunk read
    /// since then may hold zeros the file never had). Always true for a stream. Cheap enough to ask
    /// before every chunk's results are used.
    [[nodiscard]] bool Unchanged() const;
    /// Throws FileFailure{Changed} unless Unchanged().
    void CheckUnchanged() const;

    /// No more chunks are wanted: a stream's reader waiting for its writer (a pipe kept open) gives
    /// up at once, and every read of a stream from now on answers false (a file's reads, which never
    /// wait, go on: the caller asks for no more). Safe from any thread.
    void Stop() noexcept;

private:
    bool ReadOfFile(std::uint64_t index, std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t>& bytes,
                    std::size_t& before);
    void Map();
    void WidenPipe() const;
    bool ReadOfStream(std::uint64_t index, std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t>& bytes,
                      std::size_t& before);
    // Waits until the stream has bytes (or its end) to read: false once Stop() was called.
    bool Readable() const;
    // Passes over a stream's bytes before the region; false when it ended before the region.
    bool SkipToRegion(std::vector<std::uint8_t>& buffer);

    int fd_;
    std::size_t chunkBytes_;
    std::size_t overlap_;
    std::size_t lead_;
    bool seekable_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t mapped_ = 0;      ///< bytes of the mapping: the file up to the region's end
    std::uint64_t streamLeft_ = 0;  ///< a stream's region bytes not read yet
    bool skipped_ = false;          ///< a stream's bytes before the region are passed over
    struct stat before_ {};
    std::uint8_t* map_ = nullptr;                                ///< the mapped file, or null
    std::uint64_t chunksPerDrop_ = 1;                            ///< chunks whose pages are unmapped together
    std::unique_ptr<std::atomic<std::uint32_t>[]> doneInGroup_;  ///< chunks done, per group
    // A stream's state, under the mutex: the chunk to be read next, the bytes read ahead that begin
    // it, and whether the stream ended or failed (no chunk after).
    std::mutex streamMutex_;
    static constexpr std::size_t kStreamTurns = 64;
    std::condition_variable streamTurns_[kStreamTurns];  // chunk i's reader waits on i % kStreamTurns
    std::uint64_t streamNext_ = 0;
    std::vector<std::uint8_t> carry_;  // the lead of the next chunk, then its first bytes
    std::size_t carryLead_ = 0;        // how many of carry_'s bytes lie before the next chunk
    bool ended_ = false;
    bool failed_ = false;
    int stopEvent_ = -1;  ///< a stream's: readable once Stop() was called
};

}  // namespace hexpeek
