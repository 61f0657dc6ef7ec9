#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes note-ons and note-offs by note number. Other messages follow the extra
// switch.
// Type identifier "com.kestro.MidiNoteFilter", display name "Note Filter".
class MIDINoteFilter : public MIDISwitchFilter {
public:
    MIDINoteFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
