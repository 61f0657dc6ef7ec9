#pragma once

#include "modules/midi/MIDIMultiRemapper.h"

namespace kestro {

// Remaps the pressure of channel pressure values 0 .. 15 through a table of 16;
// higher pressures pass unchanged.
// Type identifier "com.kestro.MIDIChannelPressureRemapperMulti", display name "Multi Channel Pressure Remapper".
class MIDIChannelPressureRemapperMulti : public MIDIMultiRemapper {
public:
    MIDIChannelPressureRemapperMulti();
};

} // namespace kestro
