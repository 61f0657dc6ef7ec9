#pragma once

#include "modules/midiconv/MIDIValueCreator.h"

namespace kestro {

// "Aftertouch Creator": polyphonic key pressure of a note from a 0..1 value.
class MIDIAftertouchCreator : public MIDIValueCreator<MIDIAftertouchCreator> {
public:
    enum ParameterIds : std::int32_t { AutoDetectId = 0 };
    enum Inputs : std::uint32_t { NoteIn, ValueIn, TriggerIn };
    explicit MIDIAftertouchCreator(int discrete = 0);

    // Render thread: what the inputs ask to send.
    CreatorProposal propose(const double* values) const;

};

} // namespace kestro
