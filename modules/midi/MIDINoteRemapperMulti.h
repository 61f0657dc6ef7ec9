#pragma once

#include "modules/midi/MIDIMultiRemapper.h"

namespace kestro {

// Remaps the note number of note-ons and note-offs through a table of 128.
// Type identifier "com.kestro.MIDINoteRemapperMulti", display name "Multi Note Remapper".
class MIDINoteRemapperMulti : public MIDIMultiRemapper {
public:
    MIDINoteRemapperMulti();
};

} // namespace kestro
