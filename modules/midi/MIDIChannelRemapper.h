#pragma once

#include "modules/midi/MIDISingleRemapper.h"

namespace kestro {

// Sends every event on the channel of "Remap To" (system messages get
// their low four bits replaced the same way).
// Type identifier "com.kestro.MidiChannelRemapper", display name "Channel Remapper".
class MIDIChannelRemapper : public MIDISingleRemapper {
public:
    MIDIChannelRemapper();
};

} // namespace kestro
