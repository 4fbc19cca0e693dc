// Writing a file so that it is replaced whole or not at all: a temporary file, then a rename.
#pragma once

#include <string>
#include <string_view>

namespace hexpeek {

/// Writes a new content for `target` (code page 932 name) into a temporary file in the same folder,
/// and puts it in place only when every byte is written and flushed: a failure (disk full, say) leaves
/// the old file exactly as it was and removes the temporary file. A symbolic link is followed, so the
/// file it points to is the one replaced, and the new file keeps the old one's permission bits.
class AtomicFile {
public:
    /// Kinds of failure, so that each caller can say it in its own words.
    enum class Failure { Create, Write };

    /// The failure of an operation, with the target's name.
    struct Error {
        Failure failure;
    };

    /// Prepares the temporary file. Throws Error{Create} when the target may not be written (an
    /// existing file without write access for this user, a folder), or the folder cannot take a file.
    explicit AtomicFile(const std::string& target);
    /// Removes the temporary file unless Commit went through.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Appends `bytes`; throws Error{Write} when they cannot all be written.
    void Write(std::string_view bytes);

    /// Flushes the temporary file to the disk and renames it over the target; throws Error{Write}.
    void Commit();

private:
    std::string target_;     ///< the file to replace, links resolved, system encoding
    std::string temporary_;  ///< system encoding; empty once committed
    int fd_ = -1;
};

}  // namespace hexpeek
