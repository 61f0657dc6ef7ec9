#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The linear envelope shared by BasicADSREnvelope and BasicAHDSREnvelope
// (the latter with a hold stage after the attack). Unlike the ADSR modules
// with time parameters, stage times (ms) and the sustain level (%) arrive
// on audio inputs, read at the first sample of each block (every sample in
// the one-sample form); gate and retrigger are on at exactly 1.0, read every
// sample. Outputs: the envelope value and an activity gate.
//
// A release started from the current value ("Release time from current
// value", or a sustain level of 0, where the level-based release would not
// move) keeps its step until it ends, in both forms; so does one whose
// sustain level falls to 0 while it runs, from the value reached then.
class BasicStageEnvelope : public KitModule {
public:
    enum ParameterIds : std::int32_t { ZeroOnRetriggerId = 0, SmoothZeroOnRetriggerId = 1, ReleaseFromCurrentId = 2 };
    enum Outputs : std::uint32_t { EnvelopeOut, ActivityOut };
    enum class Stage : std::int32_t { Idle, Attack, Hold, Decay, Sustain, Release, Smoothing };

    // Any thread: the options take effect at the next sample.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Processing held off: back to idle at 0.
    void dspInfoChanged() override;
    // Render thread.
    void process() override;
    void processSample() override;

    Stage stage() const { return stage_; }

protected:
    // GUI thread.
    BasicStageEnvelope(const char* typeId, const char* typeName, bool withHold,
                       std::span<const char* const> inputNames);

private:
    // Where the running release took its step from.
    enum class ReleaseSource : std::uint8_t { Level, CurrentOption, CurrentForZeroSustain };

    std::uint32_t input(std::uint32_t adsrIndex) const;
    void setUp(const Sample* const* controls);
    // One sample; answers the activity.
    double step(bool gate, bool retrigger);
    double attackStep(double from, double level);
    double holdOrDecayStep();
    double startRelease();
    double releaseStep();
    double retrigger();
    double smoothingStep();

    const bool withHold_;

    std::atomic<bool> zeroOnRetrigger{false};
    std::atomic<bool> smoothZeroOnRetrigger{false};
    std::atomic<bool> releaseFromCurrent{false};

    // Render side.
    double envelope = 0.0;
    std::int32_t attackSamples = 0;
    std::int32_t holdSamples = 0;
    std::int32_t decaySamples = 0;
    double sustainLevel = 0.0;
    std::int32_t releaseSamples = 0;
    double attackStep_ = 1.0;
    double decayStep = 0.0;
    double releaseStep_ = 0.0;
    double levelReleaseStep = 0.0;  // from the sustain level, this block
    double stageBound = 0.0;
    Stage stage_ = Stage::Idle;
    std::uint32_t smoothingIndex = 0;
    ReleaseSource releaseSource = ReleaseSource::Level;
};

} // namespace kestro
