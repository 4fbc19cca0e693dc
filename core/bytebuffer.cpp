// The loaded data's buffer: anonymous memory mapped directly for large sizes, malloc for small ones.
#include "bytebuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "exception.h"
#include "machinethreads.h"
#include "pages.h"
#include "parallelfor.h"

namespace hexpeek {
namespace {

/// From this size on the buffer is mapped directly: its memory goes back to the system when released.
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;

/// From this size on the pages go back to the system on several threads.
constexpr std::size_t kParallelReleaseFrom = std::size_t{64} << 20;
/// Most threads giving pages back at once, the caller's included.
constexpr unsigned kMaxReleasers = 6;

/// Gives the pages of the mapping at `data` back to the system on a few threads. On one thread that
/// is a noticeable pause, all of it spent when a large file is replaced or the program ends.
/// Dropping pages (MADV_DONTNEED) holds the process's mapping lock only shared, so several threads
/// can drop parts of one mapping at once; the unmapping that follows finds nothing left to free.
void ReleasePages(std::uint8_t* data, std::size_t size)
{
    const auto page = static_cast<std::size_t>(PageBytes());
    const unsigned parts = MachineThreads(kMaxReleasers);
    // Whole pages per part, so that no two threads share one; the last part takes the rest.
    const std::size_t part = (size / parts + page - 1) / page * page;
    // Where fewer threads can be had, the caller drops the parts left over.
    ParallelFor((size + part - 1) / part, parts, [=](std::size_t i, std::stop_token) {
        madvise(data + i * part, std::min(part, size - i * part), MADV_DONTNEED);
    });
}

/// Bytes of memory the system could give now: MemAvailable plus SwapFree from /proc/meminfo; the
/// largest value when it cannot be read (the mapping's own refusal is then the only test).
std::uint64_t MemoryToBeHad()
{
    std::FILE* info = std::fopen("/proc/meminfo", "re");
    if (info == nullptr) {
        return UINT64_MAX;
    }
    std::uint64_t available = 0;
    std::uint64_t swapFree = 0;
    bool seen = false;
    char line[256];
    while (std::fgets(line, sizeof line, info) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = kib * 1024;
            seen = true;
        } else if (std::sscanf(line, "SwapFree: %llu kB", &kib) == 1) {
            swapFree = kib * 1024;
        }
    }
    std::fclose(info);
    return seen ? available + swapFree : UINT64_MAX;
}

}  // namespace

ByteBuffer::ByteBuffer(std::int64_t size)
{
    if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) {
        throw EOutOfMemory();
    }
    size_ = static_cast<std::size_t>(size);
    if (size_ >= kMapThreshold) {
        if (size_ > MemoryToBeHad()) {
            throw EOutOfMemory();
        }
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
        if (size_ >= kParallelReleaseFrom) {
            ReleasePages(data_, size_);
        }
        munmap(data_, size_);
    } else {
        std::free(data_);
    }
}

}  // namespace hexpeek
