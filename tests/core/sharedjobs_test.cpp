// Shared jobs: each run once whoever takes it, a long job no longer holds up its batch, failures from any thread.
#include "sharedjobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "parallelfor.h"

using hexpeek::ParallelFor;
using hexpeek::SharedJobs;

namespace {

TEST(SharedJobs, EveryJobRunsOnceWhateverTheThreads)
{
    constexpr std::size_t kOwners = 4;
    constexpr std::size_t kBatches = 200;
    struct Case {
        std::size_t batchSize;
        bool offers;  // job 0 of every other batch offers the rest, as a large file does
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{7, true}, Case{7, false}}) {
        const std::size_t batchSize = c.batchSize;
        SCOPED_TRACE(std::to_string(batchSize) + (c.offers ? " offered" : ""));
        SharedJobs jobs;
        std::vector<std::atomic<int>> runs(kOwners * kBatches * batchSize);
        std::atomic<std::size_t> ownersDone{0};
        std::atomic<std::size_t> helped{0};
        // Parts 0 to 3 own batches; parts 4 and 5 only help, until every owner is done.
        ParallelFor(kOwners + 2, kOwners + 2, [&](std::size_t part, std::stop_token) {
            if (part >= kOwners) {
                while (ownersDone.load() < kOwners) {
                    helped += jobs.Help();
                }
                return;
            }
            for (std::size_t b = 0; b < kBatches; ++b) {
                const std::size_t first = (part * kBatches + b) * batchSize;
                jobs.Run(batchSize, [&](std::size_t i) {
                    if (c.offers && i == 0 && b % 2 == 0) {
                        SharedJobs::OfferRest();
                    }
                    ++runs[first + i];
                });
                // An owner between its batches helps too, as a sweep's helpers do.
                helped += jobs.Help();
            }
            ++ownersDone;
        });
        for (std::size_t j = 0; j < runs.size(); ++j) {
            ASSERT_EQ(runs[j].load(), 1) << "job " << j;
        }
        if (batchSize <= 1 || !c.offers) {
            EXPECT_EQ(helped.load(), 0U) << "a job was taken that was never offered";
        }
    }
}

// Job 0 of a batch offers the rest and waits for job 1 to begin: only a helper can begin it, as the
// owner is still in job 0.
TEST(SharedJobs, AHelperTakesTheJobsBehindALongOne)
{
    SharedJobs jobs;
    std::mutex mutex;
    std::condition_variable begun;
    bool secondBegun = false;
    bool sawIt = false;
    std::atomic<bool> ownerDone{false};
    ParallelFor(2, 2, [&](std::size_t part, std::stop_token) {
        if (part == 1) {
            while (!ownerDone.load()) {
                (void)jobs.Help();
            }
            return;
        }
        jobs.Run(2, [&](std::size_t i) {
            std::unique_lock lock(mutex);
            if (i == 1) {
                secondBegun = true;
                begun.notify_all();
                return;
            }
            SharedJobs::OfferRest();
            sawIt = begun.wait_for(lock, std::chrono::seconds(30), [&] { return secondBegun; });
        });
        ownerDone = true;
    });
    EXPECT_TRUE(sawIt) << "the job after a long one waited for it";
}

TEST(SharedJobs, AFailureOnAnyThreadIsRethrownOnceAllHaveEnded)
{
    for (const std::size_t failing : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(failing);
        SharedJobs jobs;
        std::atomic<int> ended{0};
        std::atomic<bool> ownerDone{false};
        bool thrown = false;
        std::mutex mutex;
        std::condition_variable go;
        bool helperIn = false;
        ParallelFor(2, 2, [&](std::size_t part, std::stop_token) {
            if (part == 1) {
                while (!ownerDone.load()) {
                    (void)jobs.Help();
                }
                return;
            }
            try {
                jobs.Run(3, [&](std::size_t i) {
                    if (i == 0) {
                        // Keeps the owner here until a helper has taken job 1, so that one of the
                        // failures below is a helper's.
                        SharedJobs::OfferRest();
                        std::unique_lock lock(mutex);
                        (void)go.wait_for(lock, std::chrono::seconds(30), [&] { return helperIn; });
                    } else if (i == 1) {
                        const std::lock_guard lock(mutex);
                        helperIn = true;
                        go.notify_all();
                    }
                    ++ended;
                    if (i == failing) {
                        throw std::runtime_error("job failed");
                    }
                });
            } catch (const std::runtime_error&) {
                thrown = true;
                EXPECT_EQ(ended.load(), 3) << "rethrown before every job had ended";
            }
            ownerDone = true;
        });
        EXPECT_TRUE(thrown);
    }
}

}  // namespace
