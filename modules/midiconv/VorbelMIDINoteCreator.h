#pragma once

#include "engine/module/KitModule.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// "Note Creator": a note from a frequency and an amplitude while the gate
// is 1, ended when it returns to 0; a trigger of 1 while the gate is on
// ends the note and starts the current one.
class VorbelMIDINoteCreator : public KitModule {
public:
    enum ParameterIds : std::int32_t { MicrotonalId = 0 };
    enum Inputs : std::uint32_t { FrequencyIn, AmplitudeIn, GateIn, TriggerIn };

    VorbelMIDINoteCreator();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void initDSP() override;
    // Render thread.
    void process() override;

private:
    bool start(double f, double a, std::int32_t offset);
    void end(std::int32_t offset);
    // The events the output takes in one block.
    std::size_t room() const;

    RelaxedAtomic<std::uint8_t> microtonal_{0};
    bool gate_ = false;
    std::uint8_t note_ = 255;
    bool sounding_ = false;  // note_ went out with a velocity and has not been ended here
    std::int32_t noteStart_ = 0;  // offset of the held note's start in this block, 0 for an earlier one
    float cents_ = 0.0f;
    std::uint8_t channel_ = 0;
    std::vector<MIDIEvent> scratch_;
};

} // namespace kestro
