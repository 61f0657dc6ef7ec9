#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// Passes the MIDI events of one of N inputs, the one the 1-based index input
// names at each event's offset (the fraction is dropped), input by input.
class MIDIInputSelector : public KitModule {
public:
    explicit MIDIInputSelector(std::uint32_t count = 8);

    void updateChannelNames() override;
    void process() override;

private:
    const std::uint32_t count_;
};

} // namespace kestro
