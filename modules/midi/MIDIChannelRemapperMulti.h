#pragma once

#include "modules/midi/MIDIMultiRemapper.h"

namespace kestro {

// Remaps the channel of every event through a table of 16.
// Type identifier "com.kestro.MIDIChannelRemapperMulti", display name "Multi Channel Remapper".
class MIDIChannelRemapperMulti : public MIDIMultiRemapper {
public:
    MIDIChannelRemapperMulti();
};

} // namespace kestro
