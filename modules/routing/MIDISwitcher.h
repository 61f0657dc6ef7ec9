#pragma once

#include "modules/routing/MIDISwitcher2.h"

namespace kestro {

// One MIDI input over 16 outputs; program changes in the stream switch
// (program modulo 16) and are not forwarded.
class MIDISwitcher : public MIDISwitcher2 {
public:
    MIDISwitcher();
};

} // namespace kestro
