#pragma once

#include "modules/midi/MIDITransposer.h"

namespace kestro {

// Shifts the program number of program changes by an audio input.
// Type identifier "com.kestro.MIDIBasicPCTransposer", display name "PC Transposer".
class MIDIBasicPCTransposer : public MIDITransposer {
public:
    MIDIBasicPCTransposer();
};

} // namespace kestro
