#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestro {

// A note as the transposers key it: input note number, cents and MIDI
// channel, ordered by note, then cents (compared exactly, all NaN as one
// value after every other), then channel. The same note on two channels is
// two notes, each ended on its own channel.
struct NoteKey {
    std::int32_t note = 0;
    float cents = 0.0f;
    std::int32_t channel = 0;
};

// Where a transposed note went.
struct NoteTarget {
    std::int32_t note = 0;
    float cents = 0.0f;
};

// A fixed-capacity ordered multimap from note keys to targets, kept sorted
// in place so the render thread never allocates. A key struck again before
// its end is kept once more, so each end takes one target, the latest
// first. When full, insert refuses the entry (the caller then treats that
// note's end with the current amounts).
class TransposedNotes {
public:
    static constexpr std::size_t kCapacity = 256;

    // Render thread. False when there is no room.
    bool insert(const NoteKey& key, const NoteTarget& target);
    // Render thread: the latest target of key, removed; false when absent.
    bool take(const NoteKey& key, NoteTarget& target);
    bool contains(const NoteKey& key) const;
    std::size_t size() const { return size_; }

private:
    std::size_t lowerBound(const NoteKey& key) const;
    std::size_t upperBound(const NoteKey& key) const;

    std::array<NoteKey, kCapacity> keys_{};
    std::array<NoteTarget, kCapacity> targets_{};
    std::size_t size_ = 0;
};

} // namespace kestro
