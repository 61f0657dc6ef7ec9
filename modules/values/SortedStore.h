#pragma once

#include "modules/values/ReservedRoom.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kestro {

// An ordered store of entries keyed by a whole-number index (entry.index),
// ascending, entries of one index in the order they were stored; kept in
// reserved room (ReservedRoom) so that the render thread adds without
// allocating. Whoever holds the owner's store lock may use every operation
// except topUp, which is the idle tick's.
template <class Entry>
class SortedStore {
public:
    SortedStore(std::size_t initial, std::size_t headroom) : room_(initial, headroom) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Entry* begin() { return room_.data(); }
    Entry* end() { return room_.data() + size_; }

    // The entries of index, as a range (empty when none).
    std::pair<Entry*, Entry*> range(std::int32_t index) {
        auto less = [](const Entry& e, std::int32_t i) { return e.index < i; };
        auto greater = [](std::int32_t i, const Entry& e) { return i < e.index; };
        Entry* from = std::lower_bound(begin(), end(), index, less);
        Entry* to = std::upper_bound(from, end(), index, greater);
        return {from, to};
    }

    // Inserts before pos; false (nothing changes) when the room is full.
    bool insert(Entry* pos, const Entry& entry) {
        if (size_ >= room_.capacity())
            return false;
        std::memmove(static_cast<void*>(pos + 1), pos, static_cast<std::size_t>(end() - pos) * sizeof(Entry));
        *pos = entry;
        setSize(size_ + 1);
        return true;
    }
    void erase(Entry* from, Entry* to) {
        std::memmove(static_cast<void*>(from), to, static_cast<std::size_t>(end() - to) * sizeof(Entry));
        setSize(size_ - static_cast<std::size_t>(to - from));
    }
    void clear() { setSize(0); }

    // Off the render thread (lock held): the store becomes the entries of
    // sorted, in that order.
    void assign(const std::vector<Entry>& sorted) {
        room_.replaceStorage(sorted.size());
        std::copy(sorted.begin(), sorted.end(), room_.data());
        setSize(sorted.size());
    }

    // Render thread, lock held, at a block start.
    void adoptRoom() { room_.adoptOffered(&copyFlat, this); }
    // Idle thread.
    void topUp() { room_.topUp(sizeSeen_.load(std::memory_order_relaxed)); }

private:
    static void copyFlat(const Entry* from, std::size_t, Entry* to, const void* owner) {
        const auto* self = static_cast<const SortedStore*>(owner);
        std::copy(from, from + self->size_, to);
    }
    void setSize(std::size_t n) {
        size_ = n;
        sizeSeen_.store(n, std::memory_order_relaxed);
    }

    ReservedRoom<Entry> room_;
    std::size_t size_ = 0;
    std::atomic<std::size_t> sizeSeen_{0};
};

} // namespace kestro
