// Jobs that a thread runs in turn and that other threads, when they have nothing better to do, take from it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace hexpeek {

/// A thread with a few jobs to run (a sweep's batch of files) runs them here, one after another. A
/// job that finds it will take long (a library of 100 MiB) offers the batch's jobs not yet begun, and
/// any thread that calls Help then takes the next of them: they no longer wait behind it while other
/// threads idle. Only such batches are offered, so that thousands of small jobs cost no more than a
/// look at one counter each.
///
/// Every job runs exactly once, on one thread. Nothing is started: only the threads that call Run and
/// Help do the work. Safe to use from any number of threads at once.
class SharedJobs {
public:
    /// Runs job(0) ... job(count - 1), each once, in that order of beginning, job 0 on this thread and
    /// each other on this thread or, once offered, on one that calls Help; returns once every one has
    /// ended. When jobs throw, the first exception is rethrown here once all have ended (the others
    /// still run: a job's results are the caller's to use or drop).
    void Run(std::size_t count, const std::function<void(std::size_t)>& job);

    /// Called by a job on the thread of its Run: offers the jobs of its batch not yet begun to the
    /// threads that call Help, for as long as the batch runs. Anywhere else (a job a helper took, no
    /// job at all) it does nothing.
    static void OfferRest();

    /// Runs offered jobs that nobody has begun, until none is left. Answers how many it ran.
    std::size_t Help();

private:
    struct Batch;
    static thread_local Batch* current_;  // the batch this thread's Run is running, for OfferRest

    std::atomic<std::size_t> offered_{0};  // batches offered now: none, and Help takes no lock
    std::mutex mutex_;
    std::condition_variable ended_;  // a job taken by a helper has ended
    std::vector<Batch*> batches_;    // the batches offered, in the order they were offered
};

}  // namespace hexpeek
