// The ordered pipeline: items in order, a bounded number in flight, early ends, failures, no threads.
#include "orderedpipeline.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "asuser.h"

using hexpeek::OrderedPipeline;

namespace {

// Drives OrderedPipeline with two callbacks: one fills the Item for an index, the other receives
// it. A false from the first marks the end of the input and still counts as success, while a false
// from the second stops the run and makes the result false. State the makers share is atomic or
// under a mutex; the lists of consumed indices are plain vectors, which relies on items being
// consumed one at a time.
struct Item {
    std::size_t index = 0;
    std::string text;
};

// Both fields are derived from the index, so a consumer can tell whether it was handed the item
// that belongs to its position.
bool Make(std::size_t index, Item& item)
{
    item.index = index;
    item.text = "item " + std::to_string(index);
    return true;
}

}  // namespace

TEST(OrderedPipeline, EveryItemIsConsumedOnceInOrderWithABoundedNumberInFlight)
{
    // The counts cover no items, a single one, fewer than the bound of 6, and far more than can be
    // in flight at once.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{3000}}) {
        for (const unsigned makers : {0U, 1U, 4U, 16U}) {
            SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(makers) + " makers");
            std::atomic<std::size_t> made{0};
            std::atomic<std::size_t> consumed{0};
            std::atomic<std::size_t> mostAhead{0};
            std::vector<std::size_t> order;
            const bool all = OrderedPipeline<Item>(
                count, makers, 6,
                [&](std::size_t index, Item& item) {
                    (void)Make(index, item);
                    const std::size_t ahead = made.fetch_add(1) + 1 - consumed.load();
                    // Raises the shared maximum without a lock: a failed exchange reloads seen, so
                    // the loop ends once this value is stored or another maker has stored one at
                    // least as large.
                    for (std::size_t seen = mostAhead.load();
                         ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead);) {
                    }
                    return true;
                },
                [&](std::size_t index, Item& item) {
                    order.push_back(index);
                    consumed.fetch_add(1);
                    return item.index == index && item.text == "item " + std::to_string(index);
                });
            EXPECT_TRUE(all);
            std::vector<std::size_t> expected(count);
            for (std::size_t i = 0; i < count; ++i) {
                expected[i] = i;
            }
            EXPECT_EQ(order, expected);
            // The bound gives way to the number of makers when that is larger: 4 makers may be 6
            // items ahead, 16 makers 17.
            EXPECT_LE(mostAhead.load(), std::max<std::size_t>(6, makers + 1));
        }
    }
}

TEST(OrderedPipeline, AConsumerThatStopsEndsItThere)
{
    std::vector<std::size_t> order;
    EXPECT_FALSE(OrderedPipeline<Item>(1000, 4, 5, Make, [&](std::size_t index, Item&) {
        order.push_back(index);
        return index < 10;
    }));
    // The index is recorded before the callback returns false, so the item that stops the run
    // counts too: 0 to 10 are 11 items.
    EXPECT_EQ(order.size(), 11u);
}

TEST(OrderedPipeline, AFailureOfAMakerOrOfTheConsumerComesOutAfterEveryHelperHasEnded)
{
    for (const bool inConsumer : {false, true}) {
        for (const unsigned makers : {0U, 3U}) {
            SCOPED_TRACE(std::string(inConsumer ? "the consumer" : "a maker") + " fails, makers " +
                         std::to_string(makers));
            // Counts the makers inside their callback. It must be back at 0 when the exception
            // reaches the catch below, or a helper would still be using these local variables.
            std::atomic<int> making{0};
            std::vector<std::size_t> order;
            try {
                (void)OrderedPipeline<Item>(
                    500, makers, 4,
                    [&](std::size_t index, Item& item) {
                        making.fetch_add(1);
                        if (!inConsumer && index == 100) {
                            // The throw skips the decrement further down, so this path needs its
                            // own; otherwise the count would stay at 1 and look like a running
                            // maker.
                            making.fetch_sub(1);
                            throw std::runtime_error("make 100");
                        }
                        (void)Make(index, item);
                        making.fetch_sub(1);
                        return true;
                    },
                    [&](std::size_t index, Item&) {
                        // This throws before the push_back, so item 100 itself is not recorded and
                        // exactly 0 to 99 remain.
                        if (inConsumer && index == 100) {
                            throw std::runtime_error("consume 100");
                        }
                        order.push_back(index);
                        return true;
                    });
                ADD_FAILURE() << "nothing was thrown";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), inConsumer ? "consume 100" : "make 100");
                EXPECT_EQ(making.load(), 0) << "a maker was still at work";
            }
            // The items consumed are the first ones, in order, none at or past the failed one: all
            // those before it when the consumer failed, those made by then when a maker did.
            if (inConsumer) {
                EXPECT_EQ(order.size(), 100u);
            }
            EXPECT_LE(order.size(), 100u);
            for (std::size_t i = 0; i < order.size(); ++i) {
                EXPECT_EQ(order[i], i);
            }
        }
    }
}

// Where no thread can be started, the caller makes each item itself.
TEST(OrderedPipeline, WithoutThreadsTheCallerMakesEveryItem)
{
    const auto run = [] {
        // The limit counts threads as well as processes of the user, and the running process
        // already uses up the one allowed, so starting another fails. The hard limit is lowered
        // too, which an unprivileged process cannot undo.
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) {
            return 3;
        }
        std::size_t next = 0;
        // The consumer compares each index with its own running count, so a skipped, repeated or
        // misplaced item ends the run with false.
        const bool all = OrderedPipeline<Item>(
            200, 8, 9, Make, [&](std::size_t index, Item& item) { return index == next++ && item.index == index; });
        // The count is checked as well as the result, so a run that ended early yet reported
        // success would still give 1.
        return all && next == 200 ? 0 : 1;
    };
    // The limit binds a normal user only; root ignores it, so the case runs as nobody there.
    EXPECT_EQ(hexpeek::test::CanActAsAnotherUser() ? hexpeek::test::RunAsNobody(run)
                                                   : hexpeek::test::RunAsUser(getuid(), getgid(), run),
              0);
}

// An input whose end only the maker knows: items in turn (as chunks of a stream are read), the end
// found partway, whatever the number of makers.
TEST(OrderedPipeline, AnInputThatEndsPartwayIsConsumedToItsEnd)
{
    for (const unsigned makers : {0U, 1U, 5U}) {
        SCOPED_TRACE(std::to_string(makers) + " makers");
        std::mutex turnMutex;
        std::size_t turn = 0;  // the item to be read next: each waits for those before it
        std::condition_variable turnChanged;
        std::vector<std::size_t> order;
        const bool all = OrderedPipeline<Item>(
            SIZE_MAX, makers, 4,
            [&](std::size_t index, Item& item) {
                std::unique_lock lock(turnMutex);
                // A maker holding an index past the end would wait for a turn that never comes, as
                // turn stops at 777. The second condition releases it: index 779, say, wakes once
                // item 776 has been read and then returns false.
                turnChanged.wait(lock, [&] { return turn == index || turn >= 777; });
                if (index >= 777) {
                    turn = 777;
                    turnChanged.notify_all();
                    return false;
                }
                item.index = index;
                ++turn;
                // Each waiting maker waits for a different index, so all are woken; waking just
                // one could pick a maker whose turn it is not and leave the right one asleep.
                turnChanged.notify_all();
                return true;
            },
            [&](std::size_t index, Item& item) {
                order.push_back(index);
                return item.index == index;
            });
        EXPECT_TRUE(all);
        // An assertion, because back() on an empty vector is undefined.
        ASSERT_EQ(order.size(), 777u);
        EXPECT_EQ(order.back(), 776u);
    }
}
