// Making the unnamed temporary file, and positioned appends and reads of it.
#include "scratchfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "fdreader.h"
#include "fdwriter.h"
#include "filefailure.h"
#include "namelessfile.h"

namespace hexpeek {

std::string ScratchFile::Folder()
{
    // TMPDIR as every program takes it, when it names a folder by an absolute path.
    const char* const tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/') {
        return tmpdir;
    }
    return "/tmp";
}

ScratchFile::Piece ScratchFile::Append(std::initializer_list<std::string_view> parts)
{
    Piece piece;
    {
        const std::lock_guard lock(mutex_);
        if (fd_.get() < 0) {
            const std::string folder = Folder();
            // No name from the start where the file system allows it; else a name of our own making,
            // removed at once, which only a crash in between could leave behind. It is never named.
            try {
                const NewFile made = CreateNewFile({AT_FDCWD, folder, folder + "/hexpeek-find.", "", "", 16});
                if (!made.standIn.empty()) {
                    unlink(made.standIn.c_str());
                }
                fd_ = FileDescriptor(made.fd);
            } catch (const std::system_error& refused) {
                throw FileFailure(FileFailure::Step::Create, folder, refused.code().value());
            }
        }
        piece = {end_, 0};
        for (const std::string_view part : parts) {
            piece.length += part.size();
        }
        end_ += piece.length;
    }
    // One write for the piece: the file's writes take its lock in turn, and several threads
    // appending small pieces would otherwise queue for it once per part.
    thread_local std::string whole;
    whole.clear();
    for (const std::string_view part : parts) {
        whole.append(part);
    }
    WriteAt(piece.offset, whole);
    return piece;
}

void ScratchFile::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    int error = 0;
    if (!WriteFullyAt(fd_.get(), bytes.data(), bytes.size(), offset, error)) {
        throw FileFailure(FileFailure::Step::Create, Folder(), error);
    }
}

void ScratchFile::Read(Piece piece, std::string& into) const
{
    into.resize(static_cast<std::size_t>(piece.length));
    int error = 0;
    if (ReadFullyAt(fd_.get(), into.data(), into.size(), piece.offset, error) < into.size()) {
        throw FileFailure(FileFailure::Step::Create, Folder(), error != 0 ? error : EIO);
    }
}

}  // namespace hexpeek
