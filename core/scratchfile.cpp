// Making the unnamed temporary file, and positioned appends and reads of it.
#include "scratchfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "fdreader.h"
#include "fdwriter.h"
#include "filefailure.h"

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

ScratchFile::Piece ScratchFile::Append(std::string_view head, std::string_view body)
{
    Piece piece;
    {
        const std::lock_guard lock(mutex_);
        if (fd_.get() < 0) {
            const std::string folder = Folder();
            // No name from the start where the file system allows it; else a name of our own making,
            // removed at once, which only a crash in between could leave behind.
            int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
            if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
                std::string name = folder + "/hexpeek-find.XXXXXX";
                fd = mkostemp(name.data(), O_CLOEXEC);
                if (fd >= 0) {
                    unlink(name.c_str());
                }
            }
            if (fd < 0) {
                throw FileFailure(FileFailure::Step::Create, folder, errno);
            }
            fd_ = FileDescriptor(fd);
        }
        piece = {end_, head.size() + body.size()};
        end_ += piece.length;
    }
    WriteAt(piece.offset, head);
    WriteAt(piece.offset + head.size(), body);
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
