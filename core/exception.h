// The platform's error class: errors the program does not catch, shown by the default error display.
#pragma once

#include <exception>
#include <string>

namespace hexpeek {

/// An error raised by the platform layer. Its message is a code page 932 text.
/// Handlers let it pass; the guard around every handler shows it and the program goes on.
class Exception : public std::exception {
public:
    /// `systemError` is the errno of the system call that failed, 0 when none did: the window shows
    /// the message alone, a line tool adds the system's reason to a message of its own.
    explicit Exception(std::string message, int systemError = 0)
        : message_(std::move(message)), systemError_(systemError)
    {}

    /// The message, code page 932.
    [[nodiscard]] const std::string& Message() const noexcept { return message_; }

    /// The errno behind the error, or 0.
    [[nodiscard]] int SystemError() const noexcept { return systemError_; }

    /// The message bytes, code page 932 (not UTF-8).
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    int systemError_;
};

/// Memory ran out: what a std::bad_alloc becomes when it reaches the handler guard.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

/// The text the default error display shows for `message`: a "." is appended when the message is not
/// empty and its last character compares above "." (unsigned bytes; a double-byte character by its lead
/// byte), so a message ending in a letter, digit or Japanese character gets one, and one ending in ".",
/// ")" or a blank does not.
[[nodiscard]] std::string ErrorDisplayText(const std::string& message);

/// The message of any exception as a code page 932 text: an Exception's own message, otherwise
/// what() read as UTF-8 (the standard library's texts follow the locale, which is UTF-8 here), with
/// any byte that cannot be converted shown as "?".
[[nodiscard]] std::string ExceptionText(const std::exception& error);

}  // namespace hexpeek
