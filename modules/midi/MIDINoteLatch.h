#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Turns each note-on into alternately starting and stopping its note (per
// note number, all channels alike); controller 123 (all notes off) releases
// every latched note on the channel that latched it. Every other event is
// dropped. No window. Type identifier "com.kestro.MIDINoteLatch", display
// name "Note Latch".
class MIDINoteLatch : public MIDIModule {
public:
    MIDINoteLatch();
    void initDSP() override;
    // Render thread.
    void process() override;

private:
    void releaseAll(std::int32_t offset);

    // Render thread only: the channel + 1 of the note-on that latched each
    // note, 0 while it is not latched.
    std::uint8_t latchedChannel_[128] = {};
};

} // namespace kestro
