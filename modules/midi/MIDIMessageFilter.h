#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes events by message kind, one switch per kind (a note-on of velocity 0
// counts as a note-off, sorted by its own switch); status bytes below 0x80
// are dropped.
// Type identifier "com.kestro.MIDIMessageFilter", display name "Message Filter".
class MIDIMessageFilter : public MIDISwitchFilter {
public:
    MIDIMessageFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
