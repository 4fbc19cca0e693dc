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
namespace detail {

/// The state of one OrderedPipeline call, shared by its makers and its consumer.
template <class Item>
class Pipeline {
public:
    using Step = std::function<bool(std::size_t index, Item& item)>;

    Pipeline(std::size_t count, std::size_t inFlight, unsigned makers, const Step& make, const Step& consume)
        : slots_(std::min(std::max<std::size_t>(inFlight, std::size_t{makers} + 1), std::max<std::size_t>(count, 1))),
          end_(count),
          count_(count),
          make_(make),
          consume_(consume)
    {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].next = i;
        }
    }

    /// Runs the pipeline with up to `makers` helpers; answers whether every item was consumed.
    bool Run(unsigned makers)
    {
        bool consumedAll = true;
        {
            std::vector<std::jthread> helpers;
            try {
                helpers.reserve(makers);
                for (unsigned i = 0; i < makers && i < count_; ++i) {
                    helpers.emplace_back([this] { Maker(); });
                }
            } catch (...) {
                // Fewer helpers, or none: those running do the making, or the caller below.
            }
            try {
                consumedAll = Consume(!helpers.empty());
            } catch (...) {
                Fail();
            }
            StopAll();
        }  // every helper is joined here
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return consumedAll;
    }

private:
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

    void StopAll()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (Slot& slot : slots_) {
            slot.made.notify_all();
        }
    }

    // Keeps the first failure; called inside a catch.
    void Fail()
    {
        const std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = std::current_exception();
        }
    }

    // The next index to make and its slot, once the slot is free; null at the end or a stop.
    Slot* Take(std::size_t& index)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            const Slot& wanted = slots_[nextToMake_ % slots_.size()];
            return stop_ || nextToMake_ >= end_ || (wanted.next == nextToMake_ && !wanted.full);
        });
        if (stop_ || nextToMake_ >= end_) {
            return nullptr;
        }
        index = nextToMake_++;
        return &slots_[index % slots_.size()];
    }

    void Maker()
    {
        std::size_t index = 0;
        while (Slot* slot = Take(index)) {
            room_.notify_one();  // the next slot may be free too: another maker may take it
            bool made = false;
            try {
                made = make_(index, slot->item);
            } catch (...) {
                Fail();
                StopAll();
                return;
            }
            {
                const std::lock_guard lock(mutex_);
                slot->full = true;
                slot->none = !made;
                if (!made) {
                    end_ = std::min(end_, index);
                }
            }
            slot->made.notify_all();
            if (!made) {
                room_.notify_all();  // makers waiting for room past the end may go
            }
        }
    }

    // Consumes the items in order, making each itself where no helper runs.
    bool Consume(bool helped)
    {
        for (std::size_t index = 0; index < count_; ++index) {
            Slot& slot = slots_[index % slots_.size()];
            if (!helped) {
                slot.full = true;
                slot.none = !make_(index, slot.item);
            } else {
                std::unique_lock lock(mutex_);
                slot.made.wait(lock, [&] { return slot.full || stop_; });
                if (!slot.full) {
                    return true;  // a maker failed: its failure is rethrown
                }
            }
            if (slot.none) {
                return true;  // the input ended: every item has been consumed
            }
            const bool goOn = consume_(index, slot.item);
            {
                const std::lock_guard lock(mutex_);
                slot.full = false;
                slot.next = index + slots_.size();
            }
            room_.notify_one();
            if (!goOn) {
                return false;
            }
        }
        return true;
    }

    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t nextToMake_ = 0;  // under the mutex
    std::size_t end_;             // under the mutex: no item from here on
    bool stop_ = false;           // under the mutex
    std::exception_ptr failure_;  // under the mutex
    const std::size_t count_;
    const Step& make_;
    const Step& consume_;
};

}  // namespace detail

template <class Item>
bool OrderedPipeline(std::size_t count, unsigned makers, std::size_t inFlight,
                     const std::function<bool(std::size_t index, Item& item)>& make,
                     const std::function<bool(std::size_t index, Item& item)>& consume)
{
    return detail::Pipeline<Item>(count, inFlight, makers, make, consume).Run(makers);
}

}  // namespace hexpeek
