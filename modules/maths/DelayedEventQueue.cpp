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
    added_.clear();
    added_.reserve(capacity);
}

bool DelayedEventQueue::add(std::int64_t due, const DiscreteEvent& event) {
    if (size() + added_.size() >= entries_.size())
        return false;
    added_.push_back({due, static_cast<std::uint32_t>(added_.size()), &event});
    return true;
}

void DelayedEventQueue::settle() {
    if (added_.empty())
        return;
    // Events come in offset order, so usually already in time order.
    if (!std::is_sorted(added_.begin(), added_.end(), [](const Added& a, const Added& b) { return a.due < b.due; }))
        std::sort(added_.begin(), added_.end(), [](const Added& a, const Added& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
    if (tail_ + added_.size() > entries_.size()) {
        // Events left from the front: move the waiting ones down.
        std::move(entries_.begin() + static_cast<std::ptrdiff_t>(head_),
                  entries_.begin() + static_cast<std::ptrdiff_t>(tail_), entries_.begin());
        tail_ -= head_;
        head_ = 0;
    }
    // Merged from the back, each added event behind every waiting one due
    // at or before its time.
    std::size_t w = tail_ + added_.size();
    std::size_t i = tail_;
    std::size_t j = added_.size();
    while (j > 0) {
        const Added& a = added_[j - 1];
        if (i > head_ && entries_[i - 1].due > a.due) {
            entries_[--w] = std::move(entries_[--i]);
        } else {
            --w;
            entries_[w].due = a.due;
            entries_[w].event = *a.event;
            --j;
        }
    }
    tail_ += added_.size();
    added_.clear();
}

#endif

} // namespace kestro
