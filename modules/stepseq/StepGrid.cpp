/*
 * Holds all cells in one flat array, with a second array of flags derived from them. setCell and
 * writeUserBytes change cells only, so updateUsedNote or rebuildUsedNotes must follow before
 * noteUsed agrees with them. Channel choices are checked both when set and when read.
 */
#include "modules/stepseq/StepGrid.h"

#include <cstring>

namespace kestro {

// make_unique zeroes both arrays, so the cells start empty and the flags, all 0, already match
// them.
StepGrid::StepGrid()
    : cells_(std::make_unique<std::atomic<std::int8_t>[]>(kSequenceBytes * kSequences)),
      used_(std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(kSequences) * kNotes)) {
    for (int k = 0; k < kChannels; ++k)
        playing_[k].store(k, std::memory_order_relaxed);
}

std::int8_t StepGrid::cell(int sequence, int step, int note) const {
    return inside(sequence, step, note) ? cells_[at(sequence, step, note)].load(std::memory_order_relaxed) : 0;
}

void StepGrid::setCell(int sequence, int step, int note, std::int8_t value) {
    // The silent sequence stays empty.
    if (inside(sequence, step, note) && sequence < kUserSequences)
        cells_[at(sequence, step, note)].store(value, std::memory_order_relaxed);
}

bool StepGrid::noteUsed(int sequence, int note) const {
    if (sequence < 0 || sequence >= kSequences || note < 0 || note >= kNotes)
        return false;
    return used_[static_cast<std::size_t>(sequence) * kNotes + static_cast<std::size_t>(note)].load(
               std::memory_order_relaxed) != 0;
}

void StepGrid::updateUsedNote(int sequence, int note) {
    if (sequence < 0 || sequence >= kSequences || note < 0 || note >= kNotes)
        return;
    bool used = false;
    // Only a positive cell, a note start, counts; held cells are negative and do not set the flag.
    // The search ends at the first start found.
    for (int step = 0; step < kSteps && !used; ++step)
        used = cell(sequence, step, note) > 0;
    used_[static_cast<std::size_t>(sequence) * kNotes + static_cast<std::size_t>(note)].store(
        used ? 1 : 0, std::memory_order_relaxed);
}

void StepGrid::rebuildUsedNotes() {
    for (int s = 0; s < kSequences; ++s)
        for (int n = 0; n < kNotes; ++n)
            updateUsedNote(s, n);
}

void StepGrid::clear() {
    for (std::size_t i = 0; i < kSequenceBytes * kSequences; ++i)
        cells_[i].store(0, std::memory_order_relaxed);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSequences) * kNotes; ++i)
        used_[i].store(0, std::memory_order_relaxed);
}

void StepGrid::copyUserBytes(std::uint8_t* out) const {
    // out needs room for kUserBytes. Sequence 64 lies right after them and is left out. Sequence
    // 2, step 3, note 60 is byte 2 * 4096 + 3 * 128 + 60 = 8636.
    for (std::size_t i = 0; i < kUserBytes; ++i)
        out[i] = static_cast<std::uint8_t>(cells_[i].load(std::memory_order_relaxed));
}

void StepGrid::writeUserBytes(const std::uint8_t* bytes, std::size_t count) {
    // Extra bytes are ignored, which also keeps the silent sequence from being written.
    const std::size_t n = count < kUserBytes ? count : kUserBytes;
    for (std::size_t i = 0; i < n; ++i)
        cells_[i].store(static_cast<std::int8_t>(bytes[i]), std::memory_order_relaxed);
}

std::int32_t StepGrid::sequenceFor(int channel) const {
    if (channel < 0 || channel >= kChannels)
        return kSilence;
    return checkedSequence(playing_[channel].load(std::memory_order_relaxed));
}

void StepGrid::setSequenceFor(int channel, std::int32_t sequence) {
    if (channel >= 0 && channel < kChannels)
        playing_[channel].store(checkedSequence(sequence), std::memory_order_relaxed);
}

void StepGrid::copySeqsPlayingBytes(std::uint8_t* out) const {
    for (int k = 0; k < kChannels; ++k) {
        const std::int32_t v = playing_[k].load(std::memory_order_relaxed);
        // Copied bytewise, so out needs no alignment for 32-bit values, only room for 64 bytes.
        std::memcpy(out + k * sizeof v, &v, sizeof v);
    }
}

// values must hold 16 entries; one outside 0..64 becomes silence.
void StepGrid::setSeqsPlaying(const std::int32_t* values) {
    for (int k = 0; k < kChannels; ++k)
        setSequenceFor(k, values[k]);
}

std::int32_t StepGrid::swapped(std::int32_t value) {
    // Unsigned, so the right shift brings in zeros, not copies of the sign bit. A value of 5
    // becomes 0x05000000, and a second call restores it.
    const auto u = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24));
}

} // namespace kestro
