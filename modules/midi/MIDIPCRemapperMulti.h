#pragma once

#include "modules/midi/MIDIMultiRemapper.h"

namespace kestro {

// Remaps the program number of program changes through a table of 128.
// Type identifier "com.kestro.MIDIPCRemapperMulti", display name "Multi PC Remapper".
class MIDIPCRemapperMulti : public MIDIMultiRemapper {
public:
    MIDIPCRemapperMulti();
};

} // namespace kestro
