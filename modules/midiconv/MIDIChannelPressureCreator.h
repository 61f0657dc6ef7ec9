#pragma once

#include "modules/midiconv/MIDIValueCreator.h"

namespace kestro {

// "Channel Pressure Creator": channel pressure from a 0..1 value.
class MIDIChannelPressureCreator : public MIDIValueCreator<MIDIChannelPressureCreator> {
public:
    enum ParameterIds : std::int32_t { AutoDetectId = 0 };
    enum Inputs : std::uint32_t { ValueIn, TriggerIn };
    explicit MIDIChannelPressureCreator(int discrete = 0);

    // Render thread: what the inputs ask to send.
    CreatorProposal propose(const double* values) const;

};

} // namespace kestro
