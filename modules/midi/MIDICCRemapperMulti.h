#pragma once

#include "modules/midi/MIDIMultiRemapper.h"

namespace kestro {

// Remaps the controller number of control changes through a table of 128.
// Type identifier "com.kestro.MIDICCRemapperMulti", display name "Multi CC Remapper".
class MIDICCRemapperMulti : public MIDIMultiRemapper {
public:
    MIDICCRemapperMulti();
};

} // namespace kestro
