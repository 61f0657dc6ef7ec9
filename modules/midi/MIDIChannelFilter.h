#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes events by channel: switch i ("Channel i+1") governs status & 0x0F, for
// every event; system messages follow the switch of their low four bits.
// Type identifier "com.kestro.MidiChannelFilter", display name "Channel Filter".
class MIDIChannelFilter : public MIDISwitchFilter {
public:
    MIDIChannelFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
