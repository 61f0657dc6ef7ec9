#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestro {

// The notes of one loop, keyed by their position in quarter notes within the
// loop; equal keys keep the order they were added in (an ordered multimap
// without allocation). Room for the most a loop can hold, a note on and a
// note off per cell of 16 channels, is made once at construction, so the
// render thread rebuilds it without allocating.
//
// Events are added step by step per channel and note; finish() orders them:
// a counting sort on the slot of each key (the note off just before step j,
// then the note on at step j) followed by an insertion pass that only moves
// anything when a note off falls before an earlier step's note on (a sample
// longer than a step).
class StepEventMap {
public:
    struct Entry {
        double key;
        std::uint8_t status;
        std::uint8_t note;
        std::uint8_t velocity;
        std::uint8_t slot;  // 2 step for a note off ending before step, 2 step + 1 for a note on at step
    };

    static constexpr std::size_t kCapacity = 16u * 128u * 32u * 2u;
    static constexpr int kSlots = 2 * 32 + 2;

    StepEventMap();

    void clear() { count_ = 0; }
    // Not more than kCapacity entries are kept.
    void add(double key, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int slot);
    // Orders the added entries by key, equal keys in the order added.
    void finish();

    std::size_t size() const { return count_; }
    const Entry& operator[](std::size_t i) const { return sorted_[i]; }
    // The first entry whose key is not below key.
    std::size_t lowerBound(double key) const;

private:
    std::unique_ptr<Entry[]> added_;
    std::unique_ptr<Entry[]> sorted_;
    std::size_t count_ = 0;
};

} // namespace kestro
