#pragma once

#include "modules/midiconv/MIDIValueCreator.h"

namespace kestro {

// "Pitchbend Creator": pitch bend from a -1..1 value; one message more per block than the others.
class MIDIPitchbendCreator : public MIDIValueCreator<MIDIPitchbendCreator> {
public:
    enum ParameterIds : std::int32_t { AutoDetectId = 0 };
    enum Inputs : std::uint32_t { ValueIn, TriggerIn };
    explicit MIDIPitchbendCreator(int discrete = 0);

    // Render thread: what the inputs ask to send.
    CreatorProposal propose(const double* values) const;

};

} // namespace kestro
