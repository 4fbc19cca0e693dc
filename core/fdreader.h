// Reading a stretch of a file descriptor in full, through partial reads and interruptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hexpeek {

/// Reads `size` bytes of `fd` from `offset` on into `buffer` with positioned reads, repeating after a
/// partial read or EINTR. Answers how many it read: fewer than `size` where the file ends sooner or a
/// read fails; `error` is then that read's errno, and 0 otherwise.
std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept;

/// Reads `fd` from where it stands to its end (a file, a pipe, standard input), appending to `text`.
/// Answers 0, the errno of a read that failed, or EFBIG once `text` would grow past `limit` bytes.
int ReadToEnd(int fd, std::string& text, std::size_t limit = SIZE_MAX) noexcept;

}  // namespace hexpeek
