// The parallel-for over numbered parts on std::jthread, with the caller's thread taking parts too.
#include "parallelfor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace hexpeek {

void ParallelFor(std::size_t parts, unsigned threads,
                 const std::function<void(std::size_t part, std::stop_token stop)>& part)
{
    if (parts == 0) {
        return;
    }
    std::stop_source stop;
    std::atomic<std::size_t> next{1};  // part 0 is the caller's
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto run = [&](std::size_t p) {
        try {
            part(p, stop.get_token());
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure) {
                failure = std::current_exception();
            }
            stop.request_stop();
        }
    };
    auto take = [&] {
        for (std::size_t p = next.fetch_add(1, std::memory_order_relaxed); p < parts && !stop.stop_requested();
             p = next.fetch_add(1, std::memory_order_relaxed)) {
            run(p);
        }
    };
    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1U), parts) - 1;
    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(wanted);
        } catch (...) {
            // No room for even their handles: the caller takes every part.
        }
        for (std::size_t i = 0; i < helpers.capacity() && i < wanted; ++i) {
            try {
                helpers.emplace_back(take);
            } catch (...) {
                break;  // a thread that cannot be had: those running take its parts
            }
        }
        if (!stop.stop_requested()) {  // a helper's part may have failed already
            run(0);
        }
        take();
    }  // the helpers are joined here, whatever happened
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace hexpeek
