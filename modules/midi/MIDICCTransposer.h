#pragma once

#include "modules/midi/MIDITransposer.h"

namespace kestro {

// Shifts the controller number and value of control changes by parameters.
// Type identifier "com.kestro.MIDICCTransposer", display name "CC Transposer".
class MIDICCTransposer : public MIDITransposer {
public:
    MIDICCTransposer();
};

} // namespace kestro
