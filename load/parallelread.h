// Reading a file's first bytes into a buffer on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace hexpeek {

/// Reads the first `size` bytes of the open file `fd` into `buffer` with positioned reads, in steps
/// of kReadChunk claimed in turn by up to kMaxReaders threads, the caller's included. Each thread
/// then takes the faults and zeroing of the fresh pages it writes, on its own core: on one thread
/// those cost more than the copy itself.
/// Files below kParallelFrom are read by the caller alone.
///
/// Answers the bytes from the file's start now in the buffer: `size`, or less when the file ended
/// sooner (it shrank since its size was taken). A read that fails throws std::system_error with its
/// errno, once every reader has stopped.
///
/// `progress`, when given, is called on the caller's thread with rising totals of bytes read, the last
/// one equal to the answer (no call when that is 0). An exception it throws stops every reader; it
/// propagates once they have all stopped, so the buffer is no longer written then.
[[nodiscard]] std::size_t ReadInParallel(int fd, std::uint8_t* buffer, std::size_t size,
                                         const std::function<void(std::size_t total)>& progress);

/// One positioned read asks for at most this many bytes.
inline constexpr std::size_t kReadChunk = std::size_t{8} << 20;
/// Most threads reading at once: more gain nothing against the kernel's page tables (measured).
inline constexpr unsigned kMaxReaders = 6;
/// Smaller files are read on one thread: starting threads would cost more than they save.
inline constexpr std::size_t kParallelFrom = std::size_t{64} << 20;

}  // namespace hexpeek
