#pragma once

#include "engine/module/MIDIEvent.h"
#include "modules/values/StackModule.h"

#include <cstdint>

namespace kestro {

// Pushes the MIDI events of a sample and pops them one per trigger
// ("MIDI Stack").
class MIDIStack : public StackModule<MIDIEvent> {
public:
    enum Inputs : std::uint32_t { PopIn, PushIn, EventIn };
    enum Outputs : std::uint32_t { EmptyOut, EventOut };

    // GUI thread.
    MIDIStack();

    // Render thread.
    void process() override;
};

} // namespace kestro
