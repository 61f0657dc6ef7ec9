#pragma once

#include "modules/midi/MIDITransposer.h"

namespace kestro {

// Shifts the note number and pressure of polyphonic aftertouch by audio inputs.
// Type identifier "com.kestro.BasicMIDIAftertouchTransposer", display name "Aftertouch Transposer".
class BasicMIDIAftertouchTransposer : public MIDITransposer {
public:
    BasicMIDIAftertouchTransposer();
};

} // namespace kestro
