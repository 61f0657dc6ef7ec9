#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestro {

// The step sequencer's sequences: 65 sequences of 32 steps by 128 notes of
// signed cells (1..127 a note starts with that velocity, -1 held, -2 the
// last held step, 0 empty), the per-sequence flags of the notes that start
// somewhere, and the sequence each MIDI channel plays. Sequence 64 is always
// empty and stands for silence.
//
// The GUI thread writes cells and indexes while the render thread reads them
// when it rebuilds a loop, so every cell, flag and index is a relaxed atomic
// of its own size: a reader sees each byte either before or after an edit.
class StepGrid {
public:
    static constexpr int kSequences = 65;
    static constexpr int kUserSequences = 64;
    static constexpr int kSteps = 32;
    static constexpr int kNotes = 128;
    static constexpr int kChannels = 16;
    static constexpr std::int32_t kSilence = 64;
    static constexpr std::size_t kSequenceBytes = static_cast<std::size_t>(kSteps) * kNotes;     // 4096
    static constexpr std::size_t kUserBytes = kSequenceBytes * kUserSequences;                   // 262144
    static constexpr std::size_t kSeqsPlayingBytes = sizeof(std::int32_t) * kChannels;            // 64

    // Every cell empty; channel k plays sequence k.
    StepGrid();

    // Any thread. Out-of-range addresses read 0 and write nothing.
    std::int8_t cell(int sequence, int step, int note) const;
    void setCell(int sequence, int step, int note, std::int8_t value);
    bool noteUsed(int sequence, int note) const;
    // Recomputes one note's flag from its 32 steps (after a cell write).
    void updateUsedNote(int sequence, int note);
    // Recomputes every flag (after a load).
    void rebuildUsedNotes();
    // Empties all 65 sequences.
    void clear();

    // The 64 user sequences as bytes, sequence by sequence, step by step.
    void copyUserBytes(std::uint8_t* out) const;
    // Writes the first count (at most kUserBytes) bytes of the user sequences;
    // the rest keeps its contents. Flags are not recomputed.
    void writeUserBytes(const std::uint8_t* bytes, std::size_t count);

    // The sequence channel k (0..15) plays, always within 0..64.
    std::int32_t sequenceFor(int channel) const;
    void setSequenceFor(int channel, std::int32_t sequence);
    // The 16 indexes in this machine's byte order.
    void copySeqsPlayingBytes(std::uint8_t* out) const;
    void setSeqsPlaying(const std::int32_t* values);

    // An index the engine may use: 0..64, anything else is silence.
    static std::int32_t checkedSequence(std::int64_t index) {
        return index >= 0 && index <= kSilence ? static_cast<std::int32_t>(index) : kSilence;
    }
    // Reverses the bytes of a 32-bit value (old data of the other byte order).
    static std::int32_t swapped(std::int32_t value);

private:
    static bool inside(int sequence, int step, int note) {
        return sequence >= 0 && sequence < kSequences && step >= 0 && step < kSteps && note >= 0 && note < kNotes;
    }
    static std::size_t at(int sequence, int step, int note) {
        return static_cast<std::size_t>(sequence) * kSequenceBytes + static_cast<std::size_t>(step) * kNotes +
               static_cast<std::size_t>(note);
    }

    std::unique_ptr<std::atomic<std::int8_t>[]> cells_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> used_;
    std::atomic<std::int32_t> playing_[kChannels];
};

} // namespace kestro
