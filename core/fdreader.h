// Reading a file descriptor through partial reads and interruptions: a stretch in full, a piece, or all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hexpeek {

/// Reads `size` bytes of `fd` from `offset` on into `buffer` with positioned reads, repeating after a
/// partial read or EINTR. Answers how many it read: fewer than `size` where the file ends sooner or a
/// read fails; `error` is then that read's errno, and 0 otherwise.
std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept;

/// One read of up to `size` bytes of `fd` from where it stands (a file, a pipe, standard input) into
/// `buffer`, repeated only after EINTR. Answers how many it read: 0 at the end, with `error` 0, or
/// when the read fails, with `error` its errno.
std::size_t ReadSome(int fd, void* buffer, std::size_t size, int& error) noexcept;

/// Reads `fd` from where it stands to its end (a file, a pipe, standard input) and answers what it
/// read. Throws std::system_error with the errno of a read that failed, or EFBIG once the text would
/// grow past `limit` bytes, and std::bad_alloc.
[[nodiscard]] std::string ReadToEnd(int fd, std::size_t limit = SIZE_MAX);

}  // namespace hexpeek
