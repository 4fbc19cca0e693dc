// Writing bytes to a file descriptor in full, through partial writes and interruptions.
#pragma once

#include <string_view>

namespace hexpeek {

/// Writes to one file descriptor it does not own. Unbuffered: every Write reaches the descriptor
/// before it returns, so a failure is known at once and nothing is left to flush at exit.
class FdWriter {
public:
    explicit FdWriter(int fd) noexcept : fd_(fd) {}

    /// Writes all of `bytes`, repeating after a partial write or EINTR. Answers false on the first
    /// failure (EPIPE, ENOSPC, EBADF...), with its errno kept in Error(); nothing more is written then.
    bool Write(std::string_view bytes) noexcept;

    /// The errno of the failure, 0 while every write succeeded.
    [[nodiscard]] int Error() const noexcept { return error_; }

private:
    int fd_;
    int error_ = 0;
};

}  // namespace hexpeek
