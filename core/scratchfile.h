// An unnamed temporary file that pieces are appended to and read back from: what a search cannot keep in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "filedescriptor.h"

namespace hexpeek {

/// A file with no name in a folder (TMPDIR when it names one by an absolute path, /tmp otherwise),
/// made on the first Append and gone with the object: nothing is left behind, even when the process
/// is killed, and no other process can open it by a name. Where the file system cannot make a file
/// without a name, one is made under a name of its own and removed at once (only a crash in between
/// could leave it). Pieces appended from several threads at once each land whole in a place of their
/// own.
class ScratchFile {
public:
    /// Where a piece lies in the file.
    struct Piece {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    /// The folder the file is made in, as the system names it.
    [[nodiscard]] static std::string Folder();

    /// Appends `parts` one after the other as one piece. Thread-safe. Throws FileFailure{Create} with
    /// the folder and the errno when the file cannot be made or written (a full file system, a size
    /// limit).
    Piece Append(std::initializer_list<std::string_view> parts);

    /// Writes `bytes` over what lies at `offset` (within a piece appended before). Thread-safe.
    /// Throws as Append.
    void WriteAt(std::uint64_t offset, std::string_view bytes);

    /// The file's descriptor, to read it as a whole; -1 before the first Append.
    [[nodiscard]] int Descriptor() const noexcept { return fd_.get(); }

    /// Reads `piece` back into `into` (its length set to the piece's). Not to be called while another
    /// thread appends. Throws FileFailure{Create} as Append.
    void Read(Piece piece, std::string& into) const;

private:
    std::mutex mutex_;  // guards the file's making and end_
    FileDescriptor fd_;
    std::uint64_t end_ = 0;
};

}  // namespace hexpeek
