#pragma once

#include "modules/midi/MIDITransposer.h"

namespace kestro {

// Shifts the note number and pressure of polyphonic aftertouch by parameters.
// Type identifier "com.kestro.MIDIAftertouchTransposer", display name "Aftertouch Transposer".
class MIDIAftertouchTransposer : public MIDITransposer {
public:
    MIDIAftertouchTransposer();
};

} // namespace kestro
