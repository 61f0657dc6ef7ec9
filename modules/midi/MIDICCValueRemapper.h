#pragma once

#include "modules/midi/MIDIGraphRemapper.h"

namespace kestro {

// Maps the value of every control change through the curve. Type identifier
// "com.kestro.MIDICCValueRemapper", display name "CC Value Remapper".
class MIDICCValueRemapper : public MIDIGraphRemapper {
public:
    MIDICCValueRemapper();

protected:
    bool maps(const MIDIEvent& e) const override;
};

} // namespace kestro
