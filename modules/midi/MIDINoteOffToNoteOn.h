#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Direction 0 turns note-offs (and note-ons of velocity 0) into note-ons,
// a velocity of 0 becoming 1; direction 1 turns note-ons into note-offs
// keeping the velocity. Everything else passes unchanged. No window. Type
// identifiers "com.kestro.MIDINoteOffToNoteOn" and "com.kestro.MIDINoteOnToNoteOff".
class MIDINoteOffToNoteOn : public MIDIModule {
public:
    explicit MIDINoteOffToNoteOn(std::int32_t direction = 0);
    // Render thread.
    void process() override;

private:
    const bool onToOff_;
};

} // namespace kestro
