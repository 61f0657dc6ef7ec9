#include "modules/maths/DelayedEventQueue.h"

#include <algorithm>

namespace kestro {

#if VORBEL_HAS_DISCRETE

void DelayedEventQueue::reserve(std::size_t capacity) {
    std::vector<Entry> room(capacity);
    const std::size_t keep = std::min(size(), capacity);
    std::copy(entries_.begin() + static_cast<std::ptrdiff_t>(head_),
              entries_.begin() + static_cast<std::ptrdiff_t>(head_ + keep), room.begin());
    entries_.swap(room);
    head_ = 0;
    tail_ = keep;
}

bool DelayedEventQueue::insert(std::int64_t due, const DiscreteEvent& event) {
    if (tail_ == entries_.size()) {
        if (head_ == 0)
            return false;
        // Events left from the front: move the waiting ones down.
        std::move(entries_.begin() + static_cast<std::ptrdiff_t>(head_),
                  entries_.begin() + static_cast<std::ptrdiff_t>(tail_), entries_.begin());
        tail_ -= head_;
        head_ = 0;
    }
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(head_);
    const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(tail_);
    // Behind every event due at or before this one: equal times keep their order.
    const auto at = std::upper_bound(first, last, due, [](std::int64_t t, const Entry& e) { return t < e.due; });
    std::move_backward(at, last, last + 1);
    at->due = due;
    at->event = event;
    ++tail_;
    return true;
}

#endif

} // namespace kestro
