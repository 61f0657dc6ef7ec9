#pragma once

#include "modules/midiconv/MIDIValueCreator.h"

namespace kestro {

// "CC Creator": a controller change from a number and a 0..1 value, as one 7-bit message or as a 14-bit pair of controllers n and n + 32.
class MIDICCCreator : public MIDIValueCreator<MIDICCCreator> {
public:
    enum ParameterIds : std::int32_t { FourteenBitId = 0, AutoDetectId = 1 };
    enum Inputs : std::uint32_t { NumberIn, ValueIn, TriggerIn };
    explicit MIDICCCreator(int discrete = 0);

    // Render thread: what the inputs ask to send.
    CreatorProposal propose(const double* values) const;

private:
    friend class MIDIValueCreator<MIDICCCreator>;
    bool creatorParameterChanged(std::int32_t id);

    RelaxedAtomic<std::uint8_t> fourteenBit_{0};
};

} // namespace kestro
