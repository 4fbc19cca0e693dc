// The loaded data's buffer: anonymous memory mapped directly for large sizes, malloc for small ones.
#include "bytebuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>

#include "exception.h"

namespace hexpeek {
namespace {

/// From this size on the buffer is mapped directly: its memory goes back to the system when released.
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;

}  // namespace

ByteBuffer::ByteBuffer(std::int64_t size)
{
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
        throw EOutOfMemory();
    }
    size_ = static_cast<std::size_t>(size);
    if (size_ >= kMapThreshold) {
        void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw EOutOfMemory();
        }
        data_ = static_cast<std::uint8_t*>(mapped);
        mapped_ = true;
        return;
    }
    data_ = static_cast<std::uint8_t*>(std::malloc(size_ == 0 ? 1 : size_));
    if (data_ == nullptr) {
        throw EOutOfMemory();
    }
}

ByteBuffer::~ByteBuffer()
{
    if (mapped_) {
        munmap(data_, size_);
    } else {
        std::free(data_);
    }
}

}  // namespace hexpeek
