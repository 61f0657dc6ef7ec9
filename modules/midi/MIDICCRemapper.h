#pragma once

#include "modules/midi/MIDISingleRemapper.h"

namespace kestro {

// Gives every control change the controller number of "Remap To".
// Type identifier "com.kestro.MIDICCRemapper", display name "CC Remapper".
class MIDICCRemapper : public MIDISingleRemapper {
public:
    MIDICCRemapper();
};

} // namespace kestro
