// Bytes of an open file written through a shared mapping, by several threads at once.
#pragma once

#include <cstdint>
#include <optional>

namespace hexpeek {

/// Maps a stretch of a file that is already at least that long, to be written in memory. The pages
/// are given their room in the file only as Prepare asks, so that running out of room is an answer
/// and never a SIGBUS. Where a file is kept in memory (tmpfs), several threads writing their own parts
/// of one mapping beat write(), which lets one writer at a time copy into the file's fresh pages.
///
/// Prepare may be called from several threads at once, and the bytes written from several threads,
/// each its own bytes. Move-only; unmapped when it goes (the bytes written stay the file's).
class MappedRoom {
public:
    /// Maps bytes [offset, offset + length) of `fd`, open for reading and writing. Nothing where the
    /// system refuses (no address space, a file system without shared mappings) or cannot prepare
    /// pages without touching them, and `length` 0: the caller then writes as it would without.
    static std::optional<MappedRoom> Map(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

    MappedRoom(MappedRoom&& other) noexcept;
    MappedRoom& operator=(MappedRoom&& other) noexcept;
    MappedRoom(const MappedRoom&) = delete;
    MappedRoom& operator=(const MappedRoom&) = delete;
    ~MappedRoom();

    /// The stretch's first byte; Size() bytes follow.
    [[nodiscard]] char* Data() const noexcept { return data_; }
    [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }

    /// Gives bytes [from, to) of the stretch (to <= Size()) their pages in the file and maps them, so
    /// that writing them cannot fault for want of room. False when the file's system has no room for
    /// them (the disk or a size limit is full, memory ran out) or the file was cut shorter meanwhile:
    /// writing them then would raise SIGBUS, so they must not be written.
    [[nodiscard]] bool Prepare(std::uint64_t from, std::uint64_t to) const noexcept;

private:
    MappedRoom(char* mapping, std::uint64_t mappedBytes, std::uint64_t lead, std::uint64_t size) noexcept;
    void Release() noexcept;

    char* mapping_ = nullptr;  // the mapping's start, on a page boundary
    std::uint64_t mappedBytes_ = 0;
    char* data_ = nullptr;  // the stretch's first byte, `lead` bytes into the mapping
    std::uint64_t size_ = 0;
};

}  // namespace hexpeek
