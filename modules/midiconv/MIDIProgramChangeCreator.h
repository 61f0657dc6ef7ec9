#pragma once

#include "modules/midiconv/MIDIValueCreator.h"

namespace kestro {

// "Program Change Creator": a program change from a number, without a budget.
class MIDIProgramChangeCreator : public MIDIValueCreator<MIDIProgramChangeCreator> {
public:
    enum ParameterIds : std::int32_t { AutoDetectId = 0 };
    enum Inputs : std::uint32_t { ProgramIn, TriggerIn };
    explicit MIDIProgramChangeCreator(int discrete = 0);

    // Render thread: what the inputs ask to send.
    CreatorProposal propose(const double* values) const;

};

} // namespace kestro
