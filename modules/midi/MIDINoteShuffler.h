#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Gives every note-on a random note from "Lowest Note" .. "Highest Note"
// (either order; the top note only for the generator's largest draw) and
// sends each note-off to the note its channel's latest note-on of that
// number still held was given (the last one given when none is held); a
// note-off of a number no note-on of its channel was given out
// for keeps its own number. Other events pass unchanged. The draws come from the module's own
// generator (0 .. 2147483647), seeded at construction; tests may seed it.
// Type identifier "com.kestro.MidiNoteShuffler", display name "Note Shuffler".
class MIDINoteShuffler : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { LowestId = 0, HighestId = 1 };
    static constexpr std::uint32_t kDrawMax = ModuleRandom::kMax;

    MIDINoteShuffler();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    // Not while rendering: restarts the generator from seed.
    void seed(std::uint64_t seed) { random_.seed(seed); }

private:
    static constexpr std::uint8_t kNoNote = 255;
    // The bottom of the range (low byte) and its span (next byte), published
    // as one word: a bottom from one setting with the span of another could
    // give a note above 127.
    static constexpr std::int32_t packRange(std::int32_t bottom, std::int32_t span) { return bottom | span << 8; }
    RelaxedAtomic<std::int32_t> range_{packRange(0, 127)};
    ModuleRandom random_;
    std::uint8_t given_[16][128];  // render thread: the note last given per channel and incoming note number
    GivenNotes held_;              // render thread: the notes given and not yet ended
};

} // namespace kestro
