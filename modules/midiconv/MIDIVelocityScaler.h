#pragma once

#include "modules/midi/MIDIModule.h"
#include "modules/midiconv/TransposedNotes.h"

#include <cstdint>

namespace kestro {

// "Velocity Scaler": maps note-on velocities into low .. high, times the
// master attenuation; a note scaled to 0 is dropped with its note-off. The
// dropped notes are remembered up to TransposedNotes::kCapacity; past it a
// dropped note's end passes on.
class MIDIVelocityScaler : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { LowestId = 0, HighestId = 1, AttenuationId = 2 };

    MIDIVelocityScaler();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    RelaxedAtomic<std::int32_t> low_{0};
    RelaxedAtomic<float> span_{127.0f};
    RelaxedAtomic<double> attenuation_{1.0};
    TransposedNotes suppressed_;
};

} // namespace kestro
