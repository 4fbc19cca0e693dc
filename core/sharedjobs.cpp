// A thread's jobs claimed one at a time, by it or by a helper, each offered batch waiting for the jobs its helpers
// took.
#include "sharedjobs.h"

#include <algorithm>
#include <exception>

namespace hexpeek {

struct SharedJobs::Batch {
    SharedJobs* jobs = nullptr;
    std::size_t count = 0;
    const std::function<void(std::size_t)>* job = nullptr;
    std::atomic<std::size_t> next{0};  // the next job to claim; at or past count: all are claimed
    bool offered = false;              // only ever set and read on the batch's own thread
    // Under the mutex: jobs helpers have ended, and the first failure of one.
    std::size_t helpedEnded = 0;
    std::exception_ptr failure;
};

thread_local SharedJobs::Batch* SharedJobs::current_ = nullptr;

void SharedJobs::Run(std::size_t count, const std::function<void(std::size_t)>& job)
{
    Batch batch;
    batch.jobs = this;
    batch.count = count;
    batch.job = &job;
    Batch* const outer = current_;  // a job may run a batch of its own
    current_ = &batch;
    std::exception_ptr failure;
    std::size_t mine = 0;
    for (std::size_t i = batch.next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = batch.next.fetch_add(1, std::memory_order_relaxed)) {
        try {
            job(i);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
        ++mine;
    }
    current_ = outer;
    if (batch.offered) {
        // Helpers claim jobs under the mutex, so once the batch is off the list nobody claims one:
        // what is left to wait for is the jobs already claimed.
        std::unique_lock lock(mutex_);
        batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
        offered_.fetch_sub(1, std::memory_order_relaxed);
        ended_.wait(lock, [&] { return batch.helpedEnded == count - mine; });
        if (!failure) {
            failure = batch.failure;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SharedJobs::OfferRest()
{
    Batch* const batch = current_;
    if (batch == nullptr || batch->offered || batch->next.load(std::memory_order_relaxed) >= batch->count) {
        return;
    }
    SharedJobs& jobs = *batch->jobs;
    const std::lock_guard lock(jobs.mutex_);
    jobs.batches_.push_back(batch);
    jobs.offered_.fetch_add(1, std::memory_order_relaxed);
    batch->offered = true;
}

std::size_t SharedJobs::Help()
{
    // A missed offer costs only time: the batch's own thread runs what nobody takes.
    if (offered_.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    std::size_t ran = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        Batch* found = nullptr;
        std::size_t index = 0;
        for (Batch* batch : batches_) {
            if (batch->next.load(std::memory_order_relaxed) < batch->count) {
                index = batch->next.fetch_add(1, std::memory_order_relaxed);
                if (index < batch->count) {
                    found = batch;
                    break;
                }
            }
        }
        if (found == nullptr) {
            return ran;
        }
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*found->job)(index);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // The batch's thread may end it as soon as this is seen: nothing of it is touched after.
        if (failure && !found->failure) {
            found->failure = failure;
        }
        ++found->helpedEnded;
        ended_.notify_all();
        ++ran;
    }
}

}  // namespace hexpeek
