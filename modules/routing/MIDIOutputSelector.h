#pragma once

#include "engine/module/KitModule.h"
#include "modules/routing/NoteRoutes.h"

#include <cstdint>

namespace kestro {

// Sends each MIDI event of the input to the one of N outputs that the
// 1-based index input names at the event's offset; events the index does
// not reach are dropped. A note off goes where its note on went, so a note
// held over an index change still ends.
class MIDIOutputSelector : public KitModule {
public:
    explicit MIDIOutputSelector(std::uint32_t count = 8);

    void updateChannelNames() override;
    void process() override;

private:
    const std::uint32_t count_;
    NoteRoutes routes_;  // render thread
};

} // namespace kestro
