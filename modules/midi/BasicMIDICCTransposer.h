#pragma once

#include "modules/midi/MIDITransposer.h"

namespace kestro {

// Shifts the controller number and value of control changes by audio inputs.
// Type identifier "com.kestro.BasicMIDICCTransposer", display name "CC Transposer".
class BasicMIDICCTransposer : public MIDITransposer {
public:
    BasicMIDICCTransposer();
};

} // namespace kestro
