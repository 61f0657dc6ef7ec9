#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Turns one field ("Source") of one message kind into pitch bend through a
// table of 128 bends (parameters 1 .. 128, −8192 .. 8191; by default n × 128
// − 8192); events of other kinds are not passed on. Type identifier
// "com.kestro.MIDIMessageRemapperToPitchbend", display name "Message To Pitchbend".
class MIDIMessageRemapperToPitchbend : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { SourceId = 0, FirstValueId = 1 };
    enum Source : std::int32_t {
        NoteNumber, NoteVelocity, CCNumber, CCValue, AftertouchNumber, AftertouchValue, ProgramChange, ChannelPressure
    };

    MIDIMessageRemapperToPitchbend();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    // The table index e gives under source, or -1 when e is of another kind.
    static std::int32_t indexOf(const MIDIEvent& e, std::int32_t source);

    RelaxedAtomic<std::int32_t> source_{NoteNumber};
    RelaxedAtomic<std::int16_t> table_[128];
};

} // namespace kestro
