#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace kestro {

// Storage for items that the render thread adds without allocating. The
// room is made off the render thread: the idle tick (topUp) offers a larger
// block when the free room runs low, the render thread takes it over at its
// next block start (adoptOffered, a copy of the items held), and the block
// it let go is freed by the following idle tick. Whoever finds the room
// full drops the item; the owner counts it.
//
// Threads: one render thread (adoptOffered, data, capacity) and one idle
// thread (topUp); replaceStorage only while the render side is kept out.
template <class T>
class ReservedRoom {
    static_assert(std::is_trivially_copyable_v<T>, "items are copied as bytes");

public:
    // Copies `count` items from the old block into the new one, in the
    // order the owner keeps them (a ring unrolls from its head).
    using CopyInto = void (*)(const T* from, std::size_t fromCapacity, T* to, const void* owner);

    ReservedRoom(std::size_t initial, std::size_t headroom) : headroom_(headroom) {
        current_.items.reset(new T[initial]);
        current_.capacity = initial;
        capacity_.store(initial, std::memory_order_relaxed);
    }
    ~ReservedRoom() {
        delete offered_.exchange(nullptr);
        delete retired_.exchange(nullptr);
    }
    ReservedRoom(const ReservedRoom&) = delete;
    ReservedRoom& operator=(const ReservedRoom&) = delete;

    T* data() { return current_.items.get(); }
    const T* data() const { return current_.items.get(); }
    std::size_t capacity() const { return capacity_.load(std::memory_order_relaxed); }

    // Render thread, at a block start: takes an offered larger block.
    // True when the owner's items now lie in order from slot 0.
    bool adoptOffered(CopyInto copy, const void* owner) {
        if (retired_.load(std::memory_order_acquire))
            return false;
        Block* offered = offered_.exchange(nullptr, std::memory_order_acq_rel);
        if (!offered)
            return false;
        if (offered->capacity <= current_.capacity) {
            retired_.store(offered, std::memory_order_release);
            return false;
        }
        copy(current_.items.get(), current_.capacity, offered->items.get(), owner);
        std::swap(current_, *offered);
        capacity_.store(current_.capacity, std::memory_order_relaxed);
        retired_.store(offered, std::memory_order_release);
        return true;
    }

    // Idle thread: frees what the render thread let go, and offers a larger
    // block when fewer than the headroom's slots are free for `used` items.
    void topUp(std::size_t used) {
        delete retired_.exchange(nullptr, std::memory_order_acq_rel);
        if (offered_.load(std::memory_order_acquire))
            return;
        const std::size_t capacity = this->capacity();
        if (capacity >= used + headroom_)
            return;
        auto* block = new Block;
        block->capacity = std::max(capacity * 2, used + 2 * headroom_);
        block->items.reset(new T[block->capacity]);
        offered_.store(block, std::memory_order_release);
    }

    // Off the render thread, render side kept out (the owner's lock): a
    // fresh block of at least `needed` slots; the items are the caller's to
    // write again.
    void replaceStorage(std::size_t needed) {
        const std::size_t capacity = std::max(needed + headroom_, current_.capacity);
        if (capacity == current_.capacity)
            return;
        current_.items.reset(new T[capacity]);
        current_.capacity = capacity;
        capacity_.store(capacity, std::memory_order_relaxed);
    }

private:
    struct Block {
        std::unique_ptr<T[]> items;
        std::size_t capacity = 0;
    };

    Block current_;
    std::atomic<std::size_t> capacity_{0};
    std::atomic<Block*> offered_{nullptr};
    std::atomic<Block*> retired_{nullptr};
    const std::size_t headroom_;
};

} // namespace kestro
