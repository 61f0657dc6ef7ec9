#pragma once

#include "modules/values/ReservedRoom.h"

#include <atomic>
#include <cstddef>

namespace kestro {

// A double-ended queue of items in reserved room (ReservedRoom): items
// leave from the front; a first-in-first-out stack pushes at the back, a
// last-in-first-out one at the front. The render thread pushes and pops
// without allocating; a push finding no room is refused. The idle tick
// (topUp) makes room.
template <class T>
class StackStore {
public:
    StackStore(std::size_t initial, std::size_t headroom) : room_(initial, headroom) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Render thread.
    bool push(const T& item, bool atFront) {
        const std::size_t capacity = room_.capacity();
        if (count_ >= capacity)
            return false;
        if (atFront) {
            head_ = head_ == 0 ? capacity - 1 : head_ - 1;
            room_.data()[head_] = item;
        } else {
            room_.data()[(head_ + count_) % capacity] = item;
        }
        setCount(count_ + 1);
        return true;
    }
    // The front item; the store must not be empty.
    T popFront() {
        const T item = room_.data()[head_];
        head_ = (head_ + 1) % room_.capacity();
        setCount(count_ - 1);
        return item;
    }
    // At a block start: takes room the idle tick offered.
    void adoptRoom() {
        if (room_.adoptOffered(&unroll, this))
            head_ = 0;
    }

    // Idle thread.
    void topUp() { room_.topUp(countSeen_.load(std::memory_order_relaxed)); }

private:
    static void unroll(const T* from, std::size_t capacity, T* to, const void* owner) {
        const auto* self = static_cast<const StackStore*>(owner);
        for (std::size_t k = 0; k < self->count_; ++k)
            to[k] = from[(self->head_ + k) % capacity];
    }
    void setCount(std::size_t n) {
        count_ = n;
        countSeen_.store(n, std::memory_order_relaxed);
    }

    ReservedRoom<T> room_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::atomic<std::size_t> countSeen_{0};
};

} // namespace kestro
