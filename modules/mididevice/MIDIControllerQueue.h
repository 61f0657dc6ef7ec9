#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kestro {

// Controller values of an output device on their way to its next block: a
// fixed table of 2048 slots (one per channel and controller), so queueing
// and sending never allocate.
class MIDIControllerTable {
public:
    static constexpr std::int32_t kSlots = 2048;

    // A change numbered order; a slot keeps its newest change.
    void set(std::int32_t id, double value, std::uint64_t order) {
        const auto k = static_cast<std::size_t>(id);
        if (!held_[k]) {
            held_[k] = 1;
            ++count_;
        } else if (order < orders_[k]) {
            return;
        }
        values_[k] = value;
        orders_[k] = order;
    }
    bool holds(std::int32_t id) const { return held_[static_cast<std::size_t>(id)] != 0; }
    std::int32_t count() const { return count_; }
    void clear() {
        if (count_ == 0)
            return;
        held_.fill(0);
        count_ = 0;
    }
    // In ascending id.
    template <class F>
    void forEach(F&& f) const {
        for (std::int32_t id = 0, seen = 0; id < kSlots && seen < count_; ++id)
            if (held_[static_cast<std::size_t>(id)]) {
                ++seen;
                f(id, values_[static_cast<std::size_t>(id)]);
            }
    }
    // Every change of other that is newer than this table's of its slot
    // (which of two tables holds the newer change of a slot depends on
    // which lock the changing thread found free).
    void takeNewer(MIDIControllerTable& other) {
        for (std::int32_t id = 0, seen = 0; id < kSlots && seen < other.count_; ++id) {
            const auto k = static_cast<std::size_t>(id);
            if (other.held_[k]) {
                ++seen;
                set(id, other.values_[k], other.orders_[k]);
            }
        }
        other.clear();
    }
private:
    std::array<double, kSlots> values_{};
    std::array<std::uint64_t, kSlots> orders_{};
    std::array<std::uint8_t, kSlots> held_{};
    std::int32_t count_ = 0;
};

// Pending values under one mutex ("MDUV"), and an overflow table under a
// second ("MDUV2") for a change that finds the first busy. The render side
// only tries the locks: a block that finds "MDUV" busy takes nothing (the
// values wait for the next), and a change made on the render thread that
// finds both busy is not queued. A change from another thread that finds
// both busy waits for "MDUV", which a block holds only while it moves the
// table.
class MIDIControllerQueue {
public:
    // Any thread; waits only off the render thread. False when the change
    // was not queued.
    bool queue(std::int32_t id, double value);
    // Render thread: moves the newest pending or overflow value of every
    // controller into sending. False when the pending table was busy.
    bool take(MIDIControllerTable& sending);

private:
    std::atomic<std::uint64_t> nextOrder_{0};
    std::mutex pendingMutex_;   // "MDUV"
    std::mutex overflowMutex_;  // "MDUV2"
    MIDIControllerTable pending_;
    MIDIControllerTable overflow_;
};

} // namespace kestro
