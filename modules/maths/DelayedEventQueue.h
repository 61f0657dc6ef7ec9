#pragma once

#include "engine/module/DiscreteEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Discrete events waiting for their sample time, kept in time order: an
// event goes in behind every event due at or before its time, so events due
// together leave in the order they came. The room is made once (reserve,
// GUI thread); the render thread only adds, settles and removes, and an
// event that finds no room is refused.
//
// A block's events are added, then settled into the queue together: sorted
// among themselves and merged in one pass, so a block whose events are each
// due before the ones already waiting costs one move of the queue, not one
// per event.
class DelayedEventQueue {
public:
    struct Entry {
        std::int64_t due = 0;  // absolute sample time
        DiscreteEvent event;
    };

    // GUI thread, processing held off. Keeps the waiting events that fit.
    void reserve(std::size_t capacity);

    // Render thread.
    // Takes event (which must stay where it is until settle) to wait for
    // due; false, and nothing taken, when the queue and the events added
    // since the last settle fill its room.
    bool add(std::int64_t due, const DiscreteEvent& event);
    // Puts the events added into the queue.
    void settle();
    // Removes the events due before `until`, calling emit(entry) for each in order.
    template <class Emit>
    void popBefore(std::int64_t until, Emit&& emit) {
        while (head_ < tail_ && entries_[head_].due < until)
            emit(entries_[head_++]);
        if (head_ == tail_)
            head_ = tail_ = 0;
    }
    void clear() {
        head_ = tail_ = 0;
        added_.clear();
    }

    std::size_t size() const { return tail_ - head_; }
    std::size_t capacity() const { return entries_.size(); }

private:
    struct Added {
        std::int64_t due;
        std::uint32_t order;  // of adding: equal times keep it
        const DiscreteEvent* event;
    };

    std::vector<Entry> entries_;  // [head_, tail_) in time order
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::vector<Added> added_;    // since the last settle; room made by reserve
};
#endif

} // namespace kestro
