#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/TwinModule.h"
#include "engine/module/ClockRegistration.h"

#include <cstdint>
#include <limits>

namespace kestro {

// Drives the parameters linked to its own "Modulation": once a block it
// takes the largest sample of its input (the trigger form: the input at the
// block's last trigger; the discrete form: every value event), clamps it to
// the user range of "Modulation", sets that parameter and fires its update,
// so every linked target takes the same normalised position. The audio form
// sends only changed values; a value that is not a number sends nothing.
//
// Forms without an output act after each block as post-block clock
// listeners; passthrough forms act when pulled and copy their input.
//
// Type identifiers "com.kestro.ParameterModulator[1][Trigger]" and
// "com.kestro.discrete.ParameterModulator[1]".
class ParameterModulator : public TwinModule<ParameterModulator>, public ClockListener {
public:
    enum ParameterIds : std::int32_t { ModulationId = 0 };
    enum Inputs : std::uint32_t { ValueIn, TriggerIn };

    ParameterModulator(unsigned passthrough = 0, bool trigger = false, int discrete = 0);
    ~ParameterModulator() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void addLink(std::int32_t id, Parameter* target) override;
    // Render thread, after each block (forms without an output).
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

    bool hasPassthrough() const { return passthrough_; }
    bool isTriggerForm() const { return trigger_; }

private:
    friend class TwinModule<ParameterModulator>;
    static constexpr double kNoValue = std::numeric_limits<double>::max();

    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void stepAudio();
    void stepTrigger();
    // Clamps into the user range; false for a value that is not a number.
    bool clamped(double& v);
    void send(double v);

    const bool passthrough_;
    const bool trigger_;
    Parameter* modulation_ = nullptr;
    double lastSent_ = 0.0;
    double lastDiscrete_ = kNoValue;
    ClockRegistration registration_;
};

} // namespace kestro
