// A shared file mapping whose pages are prepared with an answer instead of faulted in with a signal.
#include "mappedroom.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "pages.h"

namespace hexpeek {

std::optional<MappedRoom> MappedRoom::Map(int fd, std::uint64_t offset, std::uint64_t length) noexcept
{
    if (length == 0) {
        return std::nullopt;
    }
    const std::uint64_t start = WholePagesDown(offset);
    const std::uint64_t lead = offset - start;
    const std::uint64_t bytes = lead + length;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(start));
    if (mapping == MAP_FAILED) {
        return std::nullopt;
    }
    MappedRoom room(static_cast<char*>(mapping), bytes, lead, length);
    // Pages are prepared by asking the kernel to fault them in for writing, which answers where a
    // write would have raised SIGBUS. A kernel that does not know the request cannot prepare them.
    if (madvise(mapping, 1, MADV_POPULATE_WRITE) != 0 && (errno == EINVAL || errno == ENOSYS)) {
        return std::nullopt;
    }
    return room;
}

MappedRoom::MappedRoom(char* mapping, std::uint64_t mappedBytes, std::uint64_t lead, std::uint64_t size) noexcept
    : mapping_(mapping), mappedBytes_(mappedBytes), data_(mapping + lead), size_(size)
{}

MappedRoom::MappedRoom(MappedRoom&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0))
{}

MappedRoom& MappedRoom::operator=(MappedRoom&& other) noexcept
{
    if (this != &other) {
        Release();
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedRoom::~MappedRoom() { Release(); }

void MappedRoom::Release() noexcept
{
    if (mapping_ != nullptr) {
        munmap(mapping_, mappedBytes_);
        mapping_ = nullptr;
    }
}

bool MappedRoom::Prepare(std::uint64_t from, std::uint64_t to) const noexcept
{
    if (from >= to) {
        return true;
    }
    const auto lead = static_cast<std::uint64_t>(data_ - mapping_);
    const std::uint64_t begin = WholePagesDown(lead + from);
    const std::uint64_t end = WholePagesUp(lead + to);
    while (madvise(mapping_ + begin, end - begin, MADV_POPULATE_WRITE) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace hexpeek
