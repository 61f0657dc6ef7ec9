#pragma once

#include "engine/module/KitModule.h"
#include "modules/routing/NoteRoutes.h"

#include <cstdint>

namespace kestro {

// Passes the MIDI events of one of N inputs, the one the 1-based index input
// names at each event's offset (the fraction is dropped), input by input. A
// note off of a note it passed passes too, so a note held over an index
// change still ends.
class MIDIInputSelector : public KitModule {
public:
    explicit MIDIInputSelector(std::uint32_t count = 8);

    void updateChannelNames() override;
    void process() override;

private:
    const std::uint32_t count_;
    NoteRoutes routes_;  // by input; render thread
};

} // namespace kestro
