// Items made on several threads and taken in order on the caller's, a fixed number of them in flight.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hexpeek {

/// Makes items 0, 1, 2 ... on up to `makers` helper threads and hands each, in order, to `consume`
/// on the calling thread, with at most `inFlight` items made and not yet consumed (at least
/// makers + 1, so that the item wanted next always has room). Each item is made into one of that
/// many Item slots, reused from item to item (a buffer keeps its capacity), by make(index, item),
/// which answers false when there is no item `index` (an input that has ended): no item from there on
/// is made or consumed. consume(index, item) takes it and answers whether to go on. `count` bounds
/// the items (use SIZE_MAX when only `make` knows where they end).
///
/// An index is taken only once its slot is free, and is then always made: a maker never stops between
/// the two, so items that must be made in turn (a stream read chunk after chunk) never wait for one
/// that nobody makes.
///
/// Answers true when every item was consumed, false as soon as `consume` answers false (nothing
/// after it is consumed). When `make` or `consume` throws, the rest is called off (no item at or
/// after a failed one is consumed; of those before a failed make, the ones not made by then are not
/// either) and, once every helper has been joined, the first exception is rethrown. Room for every
/// helper is set aside before the first starts; where no helper can be started the caller makes each
/// item itself just before it consumes it, and where only some can, those do the making.
template <class Item>
bool OrderedPipeline(std::size_t count, unsigned makers, std::size_t inFlight,
                     const std::function<bool(std::size_t index, Item& item)>& make,
                     const std::function<bool(std::size_t index, Item& item)>& consume)
{
    // The consumer waits on the slot it takes next, the makers on one wake-up for room: only the
    // maker that takes the next index is woken, not all of them at every item, which would steal
    // the consumer's time.
    struct Slot {
        Item item{};
        bool full = false;
        bool none = false;     // made, and there was no such item: the input ended before it
        std::size_t next = 0;  // the item this slot takes next: the ones before it are consumed
        std::condition_variable made;
    };
    const std::size_t slotCount = std::max<std::size_t>(inFlight, std::size_t{makers} + 1);
    std::vector<Slot> slots(std::min(slotCount, std::max<std::size_t>(count, 1)));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].next = i;
    }
    std::mutex mutex;
    std::condition_variable room;
    std::size_t nextToMake = 0;  // under the mutex
    std::size_t end = count;     // under the mutex: no item from here on
    bool stop = false;           // under the mutex
    std::exception_ptr failure;  // under the mutex
    auto stopAll = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (Slot& slot : slots) {
            slot.made.notify_all();
        }
    };
    auto maker = [&] {
        for (;;) {
            std::size_t index = 0;
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] {
                    const Slot& wanted = slots[nextToMake % slots.size()];
                    return stop || nextToMake >= end || (wanted.next == nextToMake && !wanted.full);
                });
                if (stop || nextToMake >= end) {
                    return;
                }
                index = nextToMake++;
                slot = &slots[index % slots.size()];
            }
            room.notify_one();  // the next slot may be free too: another maker may take it
            bool made = false;
            try {
                made = make(index, slot->item);
            } catch (...) {
                {
                    const std::lock_guard lock(mutex);
                    if (!failure) {
                        failure = std::current_exception();
                    }
                }
                stopAll();
                return;
            }
            {
                const std::lock_guard lock(mutex);
                slot->full = true;
                slot->none = !made;
                if (!made) {
                    end = std::min(end, index);
                }
            }
            slot->made.notify_all();
            if (!made) {
                room.notify_all();  // makers waiting for room past the end may go
            }
        }
    };

    bool consumedAll = true;
    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(makers);
            for (unsigned i = 0; i < makers && i < count; ++i) {
                helpers.emplace_back(maker);
            }
        } catch (...) {
            // Fewer helpers, or none: those running do the making, or the caller below.
        }
        try {
            for (std::size_t index = 0; index < count; ++index) {
                Slot& slot = slots[index % slots.size()];
                if (helpers.empty()) {
                    slot.full = true;
                    slot.none = !make(index, slot.item);
                } else {
                    std::unique_lock lock(mutex);
                    slot.made.wait(lock, [&] { return slot.full || stop; });
                    if (!slot.full) {
                        break;  // a maker failed
                    }
                }
                if (slot.none) {
                    break;  // the input ended: every item has been consumed
                }
                const bool goOn = consume(index, slot.item);
                {
                    const std::lock_guard lock(mutex);
                    slot.full = false;
                    slot.next = index + slots.size();
                }
                room.notify_one();
                if (!goOn) {
                    consumedAll = false;
                    break;
                }
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
        stopAll();
    }  // every helper is joined here
    if (failure) {
        std::rethrow_exception(failure);
    }
    return consumedAll;
}

}  // namespace hexpeek
