#pragma once

#include "modules/midi/MIDIMultiRemapper.h"

namespace kestro {

// Remaps the note number of polyphonic aftertouch through a table of 128.
// Type identifier "com.kestro.MIDIAftertouchRemapperMulti", display name "Multi Aftertouch Remapper".
class MIDIAftertouchRemapperMulti : public MIDIMultiRemapper {
public:
    MIDIAftertouchRemapperMulti();
};

} // namespace kestro
