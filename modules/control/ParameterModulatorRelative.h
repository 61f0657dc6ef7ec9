#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/TwinModule.h"
#include "engine/module/ClockRegistration.h"

#include <cstdint>

namespace kestro {

// Steps the parameters linked to its "Relative Modulation" up or down: once
// a block by the input sample of largest magnitude (the first of equal
// ones) truncated to whole steps, or by every value event of the discrete
// form. Its own parameter never changes. Forms without an output act after
// each block as post-block clock listeners.
//
// Type identifiers "com.kestro.ParameterModulatorRelative[1]" and
// "com.kestro.discrete.ParameterModulatorRelative[1]".
class ParameterModulatorRelative : public TwinModule<ParameterModulatorRelative>, public ClockListener {
public:
    enum ParameterIds : std::int32_t { RelativeId = 0 };

    ParameterModulatorRelative(unsigned passthrough = 0, int discrete = 0);
    ~ParameterModulatorRelative() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    // Render thread, after each block (forms without an output).
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

private:
    friend class TwinModule<ParameterModulatorRelative>;
    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void stepBy(double value);

    const bool passthrough_;
    Parameter* relative_ = nullptr;
    ClockRegistration registration_;
};

} // namespace kestro
