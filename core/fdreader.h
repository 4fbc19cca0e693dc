// Reading a stretch of a file descriptor in full, through partial reads and interruptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hexpeek {

/// Reads `size` bytes of `fd` from `offset` on into `buffer` with positioned reads, repeating after a
/// partial read or EINTR. Answers how many it read: fewer than `size` where the file ends sooner or a
/// read fails; `error` is then that read's errno, and 0 otherwise.
std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept;

}  // namespace hexpeek
