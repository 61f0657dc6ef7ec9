#pragma once

#include "modules/midi/MIDIModule.h"
#include "modules/midiconv/TransposedNotes.h"

#include <cstdint>

namespace kestro {

// The shared part of the note transposers: moves note-ons by semitones and
// cents and shifts their velocities, remembers where each sounding note
// went so its end follows it, and drops the ends of dropped notes. Every
// other message passes unchanged, in order. A key struck again before its
// end is remembered again: its ends go, the latest strike's first, each
// where its own start went. The memory has a fixed capacity
// (TransposedNotes::kCapacity): past it, a note's end is moved by the
// amounts current at that time.
class NoteTransposer : public MIDIModule {
public:
    // Render thread.
    void process() override;

protected:
    struct Amounts {
        std::int32_t semitones = 0;
        float detune = 0.0f;
        std::int32_t velocity = 0;
    };

    explicit NoteTransposer(const ModuleShape& shape) : MIDIModule(shape) {}

    // Render thread: the amounts for an event at offset.
    virtual Amounts amountsAt(std::int32_t offset) const = 0;

    RelaxedAtomic<std::uint8_t> noteWrap_{1};
    RelaxedAtomic<std::uint8_t> velocityWrap_{0};

private:
    // The output note and cents of key; false when it cannot be sent.
    bool target(const NoteKey& key, const Amounts& amounts, NoteTarget& out) const;
    std::uint8_t velocity(std::uint8_t v, std::int32_t shift) const;
    void noteOn(MIDIEvent e);
    void noteEnd(MIDIEvent e);

    // Sent and dropped notes in one memory, so a key's ends follow its
    // strikes in order; a dropped note's target lies outside 0 .. 127.
    TransposedNotes transposed_;
};

} // namespace kestro
