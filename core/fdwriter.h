// Writing bytes to a file descriptor in full, through partial writes and interruptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hexpeek {

/// Writes `size` bytes from `buffer` to `fd` at `offset` with positioned writes, repeating after a
/// partial write or EINTR, as ReadFullyAt reads. Answers false on the first failure, with its errno
/// in `error` (ENOSPC for a write that took nothing), and 0 in `error` otherwise.
bool WriteFullyAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept;

/// Writes to one file descriptor it does not own. Unbuffered: every Write reaches the descriptor
/// before it returns, so a failure is known at once and nothing is left to flush at exit.
class FdWriter {
public:
    /// `name`: what a failure names (the file's name, or empty for a standard stream).
    explicit FdWriter(int fd, std::string name = {}) noexcept : fd_(fd), name_(std::move(name)) {}

    /// Writes all of `bytes`, repeating after a partial write or EINTR. Throws FileFailure{Write}
    /// with the errno on the first failure (EPIPE, ENOSPC, EFBIG, EBADF...); once one has failed,
    /// every later Write throws the same at once and nothing more is written.
    void Write(std::string_view bytes);

    /// Writes `bytes` as Write does, for text whose loss changes nothing (a message on standard
    /// error that cannot be written has nowhere else to go): a failure is dropped.
    void WriteOrDrop(std::string_view bytes) noexcept;

    /// The errno of the failure, 0 while every write succeeded.
    [[nodiscard]] int Error() const noexcept { return error_; }

private:
    bool Put(std::string_view bytes) noexcept;

    int fd_;
    std::string name_;
    int error_ = 0;
};

}  // namespace hexpeek
