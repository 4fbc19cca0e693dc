// Populating a buffer's pages ahead of a reader, on a few threads.
#include "prefaulter.h"

#include <sys/mman.h>

#include <algorithm>

namespace hexpeek {
namespace {

/// Each thread asks for this much at a time, so that stopping takes effect soon.
constexpr std::size_t kChunk = std::size_t{16} << 20;
/// Below this there is too little to gain for the cost of starting threads.
constexpr std::size_t kMinimumSize = std::size_t{64} << 20;
/// More threads than this contend in the kernel's page tables and gain nothing (measured: 4 best).
constexpr unsigned kMaximumThreads = 4;

}  // namespace

Prefaulter::Prefaulter(void* data, std::size_t size) : data_(static_cast<char*>(data)), size_(size)
{
    if (size_ < kMinimumSize) {
        return;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count = std::min(kMaximumThreads, cores > 1 ? cores - 1 : 0u);
    try {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (...) {
        // No thread to be had: the reader's own faults fill the pages, as without this class.
    }
}

Prefaulter::~Prefaulter()
{
    stop_ = true;
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void Prefaulter::Work()
{
    const std::size_t chunks = (size_ + kChunk - 1) / kChunk;
    while (!stop_) {
        const std::size_t chunk = nextChunk_++;
        if (chunk >= chunks) {
            return;
        }
        const std::size_t begin = chunk * kChunk;
        if (madvise(data_ + begin, std::min(kChunk, size_ - begin), MADV_POPULATE_WRITE) != 0) {
            stop_ = true;  // an older kernel without the request, or memory running short: leave it
            return;
        }
    }
}

}  // namespace hexpeek
