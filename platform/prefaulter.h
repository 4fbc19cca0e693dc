// Fills in a fresh buffer's pages on helper threads while the caller writes into it from the front.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace hexpeek {

/// While it lives, a few threads ask the kernel to back `size` bytes at `data` with pages, front to
/// back in large steps. Each page of a fresh buffer costs a fault and zeroing on first write; spread
/// over several cores, that work no longer stands in line with a read into the buffer. It never changes
/// a byte (the kernel's populate request leaves pages that exist as they are), so the caller may write
/// meanwhile. Does nothing for small buffers or where the kernel lacks the request.
class Prefaulter {
public:
    Prefaulter(void* data, std::size_t size);
    /// Stops the threads and waits for them.
    ~Prefaulter();
    Prefaulter(const Prefaulter&) = delete;
    Prefaulter& operator=(const Prefaulter&) = delete;

private:
    void Work();

    char* data_;
    std::size_t size_;
    std::atomic<std::size_t> nextChunk_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace hexpeek
