// The parallel read: chunks claimed by turns, the end of a file that shrank, and stopping on error.
#include "parallelread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace hexpeek {
namespace {

class Readers {
public:
    Readers(int fd, std::uint8_t* buffer, std::size_t size)
        : fd_(fd), buffer_(buffer), size_(size), chunks_((size + kReadChunk - 1) / kReadChunk), end_(size)
    {
    }

    /// Stops and waits for the helpers on every path, a throwing progress call included.
    ~Readers()
    {
        stop_ = true;
        for (std::thread& thread : helpers_) {
            thread.join();
        }
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    void StartHelpers(unsigned count)
    {
        try {
            for (unsigned i = 0; i < count; ++i) {
                helpers_.emplace_back([this] { Work({}); });
            }
        } catch (const std::system_error&) {
            // No more threads to be had: those started, and the caller, read everything anyway.
        }
    }

    /// Claims and reads chunks until none is left; `afterChunk` runs after each one this thread read.
    void Work(const std::function<void()>& afterChunk)
    {
        while (!stop_) {
            const std::size_t chunk = nextChunk_++;
            if (chunk >= chunks_) {
                return;
            }
            const std::size_t begin = chunk * kReadChunk;
            if (begin >= end_) {
                return;  // past where the file was seen to end: nothing more to read
            }
            ReadChunk(begin, std::min(begin + kReadChunk, size_));
            if (afterChunk) {
                afterChunk();
            }
        }
    }

    void JoinHelpers()
    {
        for (std::thread& thread : helpers_) {
            thread.join();
        }
        helpers_.clear();
    }

    void Stop() { stop_ = true; }
    [[nodiscard]] std::size_t Total() const { return std::min(total_.load(), end_.load()); }
    [[nodiscard]] ParallelReadResult Result() const { return {end_.load(), error_.load()}; }

private:
    void ReadChunk(std::size_t at, std::size_t limit)
    {
        while (at < limit && !stop_) {
            const ssize_t n = pread(fd_, buffer_ + at, limit - at, static_cast<off_t>(at));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                int none = 0;
                error_.compare_exchange_strong(none, errno);
                stop_ = true;
                return;
            }
            if (n == 0) {
                // The file ends here now: the bytes below the lowest such end are what was read.
                std::size_t end = end_.load();
                while (at < end && !end_.compare_exchange_weak(end, at)) {
                }
                return;
            }
            at += static_cast<std::size_t>(n);
            total_ += static_cast<std::size_t>(n);
        }
    }

    const int fd_;
    std::uint8_t* const buffer_;
    const std::size_t size_;
    const std::size_t chunks_;
    std::atomic<std::size_t> nextChunk_{0};
    std::atomic<std::size_t> total_{0};
    std::atomic<std::size_t> end_;
    std::atomic<int> error_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> helpers_;
};

}  // namespace

ParallelReadResult ReadInParallel(int fd, std::uint8_t* buffer, std::size_t size,
                                  const std::function<void(std::size_t total)>& progress)
{
    Readers readers(fd, buffer, size);
    if (size >= kParallelFrom) {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        readers.StartHelpers(std::min(kMaxReaders, cores) - 1);
    }
    std::size_t shown = 0;
    const auto show = [&] {
        const std::size_t total = readers.Total();
        if (progress && total > shown) {
            shown = total;
            progress(total);
        }
    };
    try {
        readers.Work(show);
        readers.JoinHelpers();
    } catch (...) {
        readers.Stop();
        throw;  // the destructor waits for the helpers before the buffer can go
    }
    const ParallelReadResult result = readers.Result();
    if (result.error == 0) {
        show();  // the helpers' last chunks
    }
    return result;
}

}  // namespace hexpeek
