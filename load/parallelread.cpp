// The parallel read: chunks claimed by turns, the end of a file that shrank, and stopping on error.
#include "parallelread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>

#include "machinethreads.h"
#include "parallelfor.h"

namespace hexpeek {
namespace {

class Readers {
public:
    Readers(int fd, std::uint8_t* buffer, std::size_t size)
        : fd_(fd), buffer_(buffer), size_(size), chunks_((size + kReadChunk - 1) / kReadChunk), end_(size)
    {}
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    /// Claims and reads chunks until none is left or `stop` is asked; `afterChunk` runs after each one
    /// this thread read.
    void Work(const std::stop_token& stop, const std::function<void()>& afterChunk)
    {
        while (!stop_ && !stop.stop_requested()) {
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

    [[nodiscard]] std::size_t Total() const { return std::min(total_.load(), end_.load()); }
    [[nodiscard]] std::size_t Bytes() const { return end_.load(); }
    [[nodiscard]] int Error() const { return error_.load(); }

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
    std::atomic<bool> stop_{false};  // a read failed: every reader stops
};

}  // namespace

std::size_t ReadInParallel(int fd, std::uint8_t* buffer, std::size_t size,
                           const std::function<void(std::size_t total)>& progress)
{
    Readers readers(fd, buffer, size);
    const unsigned threads = size >= kParallelFrom ? MachineThreads(kMaxReaders) : 1;
    std::size_t shown = 0;
    const auto show = [&] {
        const std::size_t total = readers.Total();
        if (progress && total > shown) {
            shown = total;
            progress(total);
        }
    };
    // Part 0 is the caller's, which alone reports progress; a throwing report stops every reader, and
    // it propagates once they have all stopped, so the buffer is no longer written then.
    ParallelFor(threads, threads, [&](std::size_t part, std::stop_token stop) {
        readers.Work(stop, part == 0 ? std::function<void()>(show) : std::function<void()>());
    });
    if (readers.Error() != 0) {
        throw std::system_error(readers.Error(), std::generic_category());
    }
    show();  // the helpers' last chunks
    return readers.Bytes();
}

}  // namespace hexpeek
