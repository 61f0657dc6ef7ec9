#pragma once

#include "modules/routing/MIDIMatrix2.h"

namespace kestro {

// The fixed 8 x 8 MIDI matrix.
class MIDIMatrix : public MIDIMatrix2 {
public:
    MIDIMatrix();
};

} // namespace kestro
