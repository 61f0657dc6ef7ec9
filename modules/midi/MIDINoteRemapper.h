#pragma once

#include "modules/midi/MIDISingleRemapper.h"

namespace kestro {

// Gives every note-on and note-off the note number of "Remap To".
// Type identifier "com.kestro.MIDINoteRemapper", display name "Note Remapper".
class MIDINoteRemapper : public MIDISingleRemapper {
public:
    MIDINoteRemapper();
};

} // namespace kestro
