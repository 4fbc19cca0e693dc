// The journal file's layout on disk, in one place for the writer and the recovery that reads it.
//
// A journal holds the old bytes of one file being written in place, and, as the write goes on, a
// note of every new block before that block reaches the file. Every number is little-endian,
// whatever the machine, so a journal reads the same on any of them.
//
//   Header, 72 bytes
//     0   8  magic "HXPKJRNL"
//     8   4  version: 2 (a journal of another version is kept aside, never applied)
//    12   4  block size B: 4096, the unit in which the new content reaches the file
//    16   8  the target's device (st_dev)
//    24   8  the target's inode (st_ino)
//    32   8  the target's birth time, seconds since 1970 (0 where unknown)
//    40   4  its nanoseconds
//    44   4  flags: bit 0 set when the birth time is known
//    48   8  N, the target's old size in bytes
//    56   8  L, the length of the target's name (1 to kMaxNameBytes)
//    64   8  Checksum64 of bytes 0 to 63 (seed 0), exclusive-or Checksum64 of the name (seed 1)
//   Name, L bytes: the target's absolute path, in the system's encoding
//   Old bytes, N bytes: the target as it was before the write
//   Old block table, 8 × K bytes (K = ceil(N / B)): the checksum of each old block, block k's under
//     seed k; the last block may be shorter than B
//   Table checksum, 8 bytes: Checksum64 of the table, seed N
//   New block notes, 32 bytes each, appended while the write runs, one per block in file order:
//     0   8  the block's index k (it covers bytes k·B to k·B + length)
//     8   4  its length: B, or less for the last block of the new content
//    12   4  zero
//    16   8  Checksum64 of the block's new bytes, seed k
//    24   8  Checksum64 of bytes 0 to 23 of the note
//
// Everything up to the table checksum is written and flushed before the target is touched, and the
// journal gets its name only then: a named journal is whole. A note is written before its block, so
// that after a kill every block of the target is either still old or one a note describes; a note
// cut short by the kill is no note, and its block was never written.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "checksum64.h"

namespace hexpeek::journal {

inline constexpr char kMagic[8] = {'H', 'X', 'P', 'K', 'J', 'R', 'N', 'L'};
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::uint32_t kBlockBytes = 4096;
inline constexpr std::size_t kHeaderBytes = 72;
inline constexpr std::size_t kNoteBytes = 32;
inline constexpr std::uint64_t kMaxNameBytes = 4096;  ///< PATH_MAX: no longer path can be opened
inline constexpr std::uint32_t kBirthTimeKnown = 1;

/// What a journal's target is known by: its device and inode, and its birth time where the file
/// system keeps one (an inode number is given again at once to the next file made after a delete).
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;
    bool birthKnown = false;
};

/// The identity of the open file `fd`; false when the system cannot tell.
[[nodiscard]] inline bool IdentityOf(int fd, Identity& identity) noexcept
{
    struct statx info {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &info) != 0) {
        return false;
    }
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    identity.birthKnown = (info.stx_mask & STATX_BTIME) != 0;
    identity.birthSeconds = identity.birthKnown ? info.stx_btime.tv_sec : 0;
    identity.birthNanoseconds = identity.birthKnown ? info.stx_btime.tv_nsec : 0;
    return true;
}

/// A finished journal's name ends so; one still being made (where nameless files cannot be had)
/// ends in kPartSuffix; one that failed its checks is renamed to end in kDamagedSuffix, and the old
/// bytes of a journal that could not be put back are copied into a file ending in kKeptSuffix.
inline constexpr std::string_view kSuffix = ".journal";
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kDamagedSuffix = ".damaged";
inline constexpr std::string_view kKeptSuffix = ".old";

/// The header's fields, as numbers.
struct Header {
    Identity target;
    std::uint64_t oldSize = 0;
    std::uint64_t nameLength = 0;
};

/// One note of a new block.
struct Note {
    std::uint64_t block = 0;
    std::uint32_t length = 0;
    std::uint64_t checksum = 0;
};

inline void Put32(char* at, std::uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<char>(value >> (8 * i));
    }
}

inline void Put64(char* at, std::uint64_t value) noexcept
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<char>(value >> (8 * i));
    }
}

inline std::uint32_t Get32(const char* at) noexcept
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

inline std::uint64_t Get64(const char* at) noexcept
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

/// The number of blocks `size` bytes take.
[[nodiscard]] constexpr std::uint64_t BlocksOf(std::uint64_t size) noexcept
{
    return size / kBlockBytes + (size % kBlockBytes != 0 ? 1 : 0);
}

/// The header and the name, as the journal holds them.
[[nodiscard]] inline std::string EncodeHeader(const Header& header, std::string_view name)
{
    std::string bytes(kHeaderBytes, '\0');
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    Put32(&bytes[8], kVersion);
    Put32(&bytes[12], kBlockBytes);
    Put64(&bytes[16], header.target.device);
    Put64(&bytes[24], header.target.inode);
    Put64(&bytes[32], static_cast<std::uint64_t>(header.target.birthSeconds));
    Put32(&bytes[40], header.target.birthNanoseconds);
    Put32(&bytes[44], header.target.birthKnown ? kBirthTimeKnown : 0);
    Put64(&bytes[48], header.oldSize);
    Put64(&bytes[56], name.size());
    bytes.append(name);
    Put64(&bytes[64], Checksum64(std::string_view(bytes).substr(0, 64)) ^ Checksum64(name, 1));
    return bytes;
}

/// Reads the fixed part of a header (kHeaderBytes at `bytes`) into `header`; false when the magic,
/// the version, the block size or the name's length is not one this program writes. The checksum,
/// which covers the name too, is checked by HeaderChecksumHolds once the name is read.
[[nodiscard]] inline bool DecodeHeader(const char* bytes, Header& header) noexcept
{
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || Get32(bytes + 8) != kVersion ||
        Get32(bytes + 12) != kBlockBytes) {
        return false;
    }
    header.target.device = Get64(bytes + 16);
    header.target.inode = Get64(bytes + 24);
    header.target.birthSeconds = static_cast<std::int64_t>(Get64(bytes + 32));
    header.target.birthNanoseconds = Get32(bytes + 40);
    header.target.birthKnown = (Get32(bytes + 44) & kBirthTimeKnown) != 0;
    header.oldSize = Get64(bytes + 48);
    header.nameLength = Get64(bytes + 56);
    return header.nameLength >= 1 && header.nameLength <= kMaxNameBytes;
}

/// Whether the header's checksum (kHeaderBytes at `bytes`) matches its fields and `name`.
[[nodiscard]] inline bool HeaderChecksumHolds(const char* bytes, std::string_view name) noexcept
{
    return Get64(bytes + 64) == (Checksum64(std::string_view(bytes, 64)) ^ Checksum64(name, 1));
}

/// The checksum of block `block` of a content, old or new: it of each old block is seeded
/// is seeded with the block's index, so a block moved elsewhere does not match.
[[nodiscard]] inline std::uint64_t BlockChecksum(std::string_view bytes, std::uint64_t block) noexcept
{
    return Checksum64(bytes, block);
}

/// The kNoteBytes of a note.
inline void EncodeNote(const Note& note, char* bytes) noexcept
{
    Put64(bytes, note.block);
    Put32(bytes + 8, note.length);
    Put32(bytes + 12, 0);
    Put64(bytes + 16, note.checksum);
    Put64(bytes + 24, Checksum64(std::string_view(bytes, 24)));
}

/// Reads a note (kNoteBytes at `bytes`); false when it is no whole note.
[[nodiscard]] inline bool DecodeNote(const char* bytes, Note& note) noexcept
{
    if (Get64(bytes + 24) != Checksum64(std::string_view(bytes, 24)) || Get32(bytes + 12) != 0) {
        return false;
    }
    note.block = Get64(bytes);
    note.length = Get32(bytes + 8);
    note.checksum = Get64(bytes + 16);
    return note.length >= 1 && note.length <= kBlockBytes;
}

}  // namespace hexpeek::journal
