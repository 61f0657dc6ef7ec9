#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

namespace kestro {

// Sends each event to "Filtered Output" when the gate signal at its offset
// is exactly 1.0, else to "Rejected Output"; a note-off goes where its
// note-on went, so a note held while the gate closes still ends. No window.
// Type identifier "com.kestro.MIDIGate", display name "MIDI Gate".
class MIDIGate : public MIDIModule {
public:
    enum Inputs : std::uint32_t { GateIn };

    MIDIGate();
    // Render thread.
    void process() override;

private:
    GivenNotes routes_;  // render thread: the output of each held note
};

} // namespace kestro
