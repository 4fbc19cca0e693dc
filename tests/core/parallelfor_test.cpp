// The parallel-for: every part once, failures and stops from any part, threads that cannot be had.
#include "parallelfor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "asuser.h"

using hexpeek::ParallelFor;

namespace {

/// The number of threads this process has now, from /proc.
int ThreadsCounted()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

/// The number of threads once those that have been joined are gone: a joined thread may still be
/// counted for a moment while the system finishes its exit.
int ThreadsNow(int expected)
{
    // (Called after a first thread has come and gone: a sanitizer starts a thread of its own then.)
    for (int look = 0; look < 200 && ThreadsCounted() != expected; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ThreadsCounted();
}

/// The threads this process has at rest, once a first thread has been started and joined.
int ThreadsAtRest()
{
    std::thread([] {}).join();
    int last = ThreadsCounted();
    for (int look = 0; look < 50; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = ThreadsCounted();
        if (now == last) {
            break;
        }
        last = now;
    }
    return last;
}

}  // namespace

TEST(ParallelFor, EveryPartRunsOnceWhateverTheThreads)
{
    const int before = ThreadsAtRest();
    for (const std::size_t parts : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        for (const unsigned threads : {0U, 1U, 3U, 8U, 64U}) {
            SCOPED_TRACE("parts " + std::to_string(parts) + ", threads " + std::to_string(threads));
            std::vector<std::atomic<int>> runs(parts);
            ParallelFor(parts, threads, [&](std::size_t part, std::stop_token) { runs[part].fetch_add(1); });
            int wrong = 0;
            for (const std::atomic<int>& count : runs) {
                wrong += count.load() != 1;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(ThreadsNow(before), before) << "a helper outlived the call";
        }
    }
}

// Part 0 is the caller's, so that a part that reports to the caller's thread (a load's progress) can
// be that one; the rest go to whoever is free.
TEST(ParallelFor, PartZeroRunsOnTheCallersThread)
{
    for (int run = 0; run < 20; ++run) {
        std::thread::id partZero;
        ParallelFor(16, 8, [&](std::size_t part, std::stop_token) {
            if (part == 0) {
                partZero = std::this_thread::get_id();
            }
        });
        EXPECT_EQ(partZero, std::this_thread::get_id());
    }
}

TEST(ParallelFor, TheFirstFailureIsRethrownOnceEveryPartHasEnded)
{
    const int before = ThreadsAtRest();
    for (const std::size_t failing : {std::size_t{0}, std::size_t{5}, std::size_t{99}}) {
        SCOPED_TRACE("part " + std::to_string(failing) + " throws");
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        try {
            ParallelFor(100, 8, [&](std::size_t part, std::stop_token) {
                running.fetch_add(1);
                if (part == failing) {
                    running.fetch_sub(1);
                    throw std::runtime_error("part " + std::to_string(part));
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                running.fetch_sub(1);
            });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "part " + std::to_string(failing));
            overlapped = running.load() != 0;
        }
        EXPECT_FALSE(overlapped) << "a part was still running when the failure came out";
        EXPECT_EQ(ThreadsNow(before), before);
    }
}

TEST(ParallelFor, AFailureStopsTheRunningPartsAndBeginsNoMore)
{
    std::atomic<int> begun{0};
    std::atomic<int> sawStop{0};
    EXPECT_THROW(ParallelFor(1000, 4,
                             [&](std::size_t part, std::stop_token stop) {
                                 begun.fetch_add(1);
                                 if (part == 3) {
                                     throw std::runtime_error("stop");
                                 }
                                 // Every other part waits for the stop, as a long scan polls for it.
                                 const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                                 while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
                                     std::this_thread::yield();
                                 }
                                 sawStop.fetch_add(stop.stop_requested() ? 1 : 0);
                             }),
                 std::runtime_error);
    EXPECT_LE(begun.load(), 8) << "parts went on beginning after the stop";
    EXPECT_EQ(sawStop.load(), begun.load() - 1);
}

// Where no thread can be started at all, the caller does every part itself.
TEST(ParallelFor, WithoutThreadsTheCallerTakesEveryPart)
{
    const auto run = [] {
        // One process for this user: a new thread is refused (EAGAIN), as on a machine at its limit.
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) {
            return 3;
        }
        std::vector<std::thread::id> ranOn(50);
        ParallelFor(ranOn.size(), 8,
                    [&](std::size_t part, std::stop_token) { ranOn[part] = std::this_thread::get_id(); });
        for (const std::thread::id id : ranOn) {
            if (id != std::this_thread::get_id()) {
                return 1;
            }
        }
        return 0;
    };
    // The limit binds a normal user only; root ignores it, so the case runs as nobody there.
    EXPECT_EQ(hexpeek::test::CanActAsAnotherUser() ? hexpeek::test::RunAsNobody(run)
                                                   : hexpeek::test::RunAsUser(getuid(), getgid(), run),
              0);
}
