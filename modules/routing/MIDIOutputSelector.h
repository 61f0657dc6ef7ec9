#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// Sends each MIDI event of the input to the one of N outputs that the
// 1-based index input names at the event's offset; events the index does
// not reach are dropped.
class MIDIOutputSelector : public KitModule {
public:
    explicit MIDIOutputSelector(std::uint32_t count = 8);

    void updateChannelNames() override;
    void process() override;

private:
    const std::uint32_t count_;
};

} // namespace kestro
