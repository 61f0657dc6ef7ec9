#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace kestro {

// Controller values of an output device on their way to its next block: a
// fixed table of 2048 slots (one per channel and controller), so queueing
// and sending never allocate.
class MIDIControllerTable {
public:
    static constexpr std::int32_t kSlots = 2048;

    void set(std::int32_t id, double value) {
        const auto k = static_cast<std::size_t>(id);
        if (!held_[k]) {
            held_[k] = 1;
            ++count_;
        }
        values_[k] = value;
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
    // Every slot of other this table does not hold yet.
    void addMissing(const MIDIControllerTable& other) {
        other.forEach([this](std::int32_t id, double value) {
            if (!holds(id))
                set(id, value);
        });
    }
    void takeAll(MIDIControllerTable& from) {
        from.forEach([this](std::int32_t id, double value) { set(id, value); });
        from.clear();
    }

private:
    std::array<double, kSlots> values_{};
    std::array<std::uint8_t, kSlots> held_{};
    std::int32_t count_ = 0;
};

// Pending values under one mutex ("MDUV"), and an overflow table under a
// second ("MDUV2") for a change that finds the first busy. Both sides only
// try the locks: a change that finds both busy is not queued (a later one
// of the same controller sends the newer value), and a block that finds
// "MDUV" busy takes nothing (the values wait for the next).
class MIDIControllerQueue {
public:
    // Any thread. False when the change was not queued.
    bool queue(std::int32_t id, double value);
    // Render thread: moves every pending value, then every overflow value
    // of another id, into sending. False when the pending table was busy.
    bool take(MIDIControllerTable& sending);

private:
    std::mutex pendingMutex_;   // "MDUV"
    std::mutex overflowMutex_;  // "MDUV2"
    MIDIControllerTable pending_;
    MIDIControllerTable overflow_;
};

} // namespace kestro
