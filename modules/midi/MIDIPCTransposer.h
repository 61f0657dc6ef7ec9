#pragma once

#include "modules/midi/MIDITransposer.h"

namespace kestro {

// Shifts the program number of program changes by a parameter.
// Type identifier "com.kestro.MIDIPCTransposer", display name "PC Transposer".
class MIDIPCTransposer : public MIDITransposer {
public:
    MIDIPCTransposer();
};

} // namespace kestro
