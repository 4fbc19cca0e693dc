// A file operation that failed: which step, on which file, and the system's errno, for the edges to word.
#pragma once

#include <string>
#include <system_error>

namespace hexpeek {

/// What the middle layers throw when a file cannot be found, opened, read or written. It carries the
/// step, the name as the caller gave it (code page 932 for the window's names, the system's bytes for
/// the command line's) and the errno of the call that failed, so that the window and hexpeek-find can
/// each say it in their own words. code().value() is that errno, 0 when no call failed and the
/// name or the kind of file itself is what is refused.
class FileFailure : public std::system_error {
public:
    enum class Step {
        Find,        ///< no entry matches the name
        Open,        ///< the file cannot be opened for reading, or is not a regular file
        Read,        ///< a read failed
        Changed,     ///< the file changed while it was read
        Create,      ///< the file cannot be created, or may not be written
        Write,       ///< a write failed (a full disk, a size limit, a closed pipe)
        Unprotected  ///< a file to be written in place whose old bytes cannot be kept: left untouched
    };

    /// A reason of the program's own, beyond the errno, for the edges to word.
    enum class Why {
        None,
        PlantedLink,       ///< a link another user put in a shared folder, which is not followed (EACCES)
        Wildcards,         ///< the name holds "*" or "?", which a load takes for no file
        ControlCharacter,  ///< the name holds a control character, which the log cannot show
        NoCp932Form,       ///< the name has no form in code page 932, or none the system takes
        NotRegularFile,    ///< the name is a FIFO, a device or a socket, which is read without end
    };

    FileFailure(Step step, std::string name, int systemError, Why why = Why::None);

    [[nodiscard]] Step GetStep() const noexcept { return step_; }
    [[nodiscard]] const std::string& Name() const noexcept { return name_; }
    /// The errno behind the failure, or 0.
    [[nodiscard]] int SystemError() const noexcept { return code().value(); }
    [[nodiscard]] Why Reason() const noexcept { return why_; }

private:
    Step step_;
    std::string name_;
    Why why_;
};

}  // namespace hexpeek
