#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes channel pressure by its pressure value: switch i governs value i;
// values 16 and up are rejected. Other messages follow the extra switch.
// Type identifier "com.kestro.MIDIChannelPressureFilter", display name "Channel Pressure Filter".
class MIDIChannelPressureFilter : public MIDISwitchFilter {
public:
    MIDIChannelPressureFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
