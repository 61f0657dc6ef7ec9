#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes system messages by status byte, one switch per byte of the table
// below; every other event is rejected.
// Type identifier "com.kestro.MIDIMiscSysexFilter", display name "Misc Sysex Filter".
class MIDIMiscSysexFilter : public MIDISwitchFilter {
public:
    MIDIMiscSysexFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
