#pragma once

#include "engine/core/Sample.h"
#include "engine/core/VersionedPair.h"

#include <atomic>
#include <cstdint>

namespace kestro {

class DSPInfo;

// The stage machine shared by ADSREnvelope and AHDSREnvelope (the latter
// with a hold stage after the attack). Every stage is a straight line: a
// fixed increment per sample, computed from the stage time and the sample
// rate. A gate or retrigger sample is on only when it is exactly 1.0.
//
// Threads: the setters may run on any thread while the render thread
// renders; each derived value is an atomic read once per block, the
// sustain level with the decay slope as one pair. The release slope from
// the sustain level is the block's own, from its level and release length.
// reset() runs while processing is held off.
class ADSREnvelopeCore {
public:
    enum class Stage : std::int32_t { Idle, Attack, Hold, Decay, Sustain, Release, SmoothZero };

    explicit ADSREnvelopeCore(bool withHold) : withHold_(withHold) {}

    // Times in milliseconds, sustain in percent; samplesPerMs from the DSP
    // context. Any thread.
    void setAttack(double ms, double samplesPerMs);
    void setHold(double ms, double samplesPerMs);
    // Also resets the release slope to the one from the sustain level.
    void setDecaySustainRelease(double decayMs, double sustainPercent, double releaseMs, double samplesPerMs);
    void setZeroOnRetrigger(bool on) { zeroOnRetrigger_.store(on, std::memory_order_relaxed); }
    void setSmoothZeroOnRetrigger(bool on) { smoothZeroOnRetrigger_.store(on, std::memory_order_relaxed); }
    // Turning it off restores the release slope from the sustain level.
    void setReleaseFromCurrent(bool on);

    // Idle at 0 with the rates last set. Processing held off.
    void reset();

    // Render thread. count samples of envelope and activity gate.
    void render(const Sample* gate, const Sample* retrigger, Sample* envelope, Sample* activity,
                std::int32_t count, const DSPInfo& info);
    void renderOne(Sample gate, Sample retrigger, Sample& envelope, Sample& activity, const DSPInfo& info);

    Stage stage() const { return stage_; }
    double value() const { return value_; }
    std::int32_t attackSamples() const { return attackSamples_.load(std::memory_order_relaxed); }
    std::int32_t holdSamples() const { return holdSamples_.load(std::memory_order_relaxed); }
    std::int32_t decaySamples() const { return decaySamples_.load(std::memory_order_relaxed); }
    std::int32_t releaseSamples() const { return releaseSamples_.load(std::memory_order_relaxed); }

private:
    // The state of one block, with the rates taken at its start.
    struct Run {
        double value;
        double limit;
        Stage stage;
        std::uint32_t fadeIndex;
        double releaseStep;
        bool releaseStepChanged;
        double startValue;  // the value at the start of the block
        double attackStep;
        double decayStep;
        double sustainLevel;
        double holdSamples;
        double releaseSamples;
        bool zeroOnRetrigger;
        bool smoothZeroOnRetrigger;
        bool releaseFromCurrent;
        const double* fade;
        std::uint32_t fadeLength;
    };

    Run begin(const DSPInfo& info);
    void end(const Run& run);
    // One sample; answers the activity gate.
    double step(Run& r, bool gate, bool retrigger) const;
    void attackStep(Run& r) const;
    void advance(Run& r) const;
    void startRelease(Run& r) const;
    static void releaseStep(Run& r);
    double retriggerAction(Run& r) const;
    static double smoothingStep(Run& r);
    static double sustainReleaseStep(double sustain, double releaseSamples);
    // Parameter side: counts a change that replaces a release slope from the
    // current value by the one from the sustain level.
    void publishReleaseStep();

    const bool withHold_;

    // Render side.
    double value_ = 0.0;
    double limit_ = 0.0;
    Stage stage_ = Stage::Idle;
    std::uint32_t fadeIndex_ = 0;
    // The slope a release from the current value set, in use until the
    // block after the next publication; otherwise the one from the level.
    double currentReleaseStep_ = 0.0;
    bool fromCurrent_ = false;
    std::uint32_t releaseStepSeen_ = 0;
    // The last sustain level and decay slope read as one pair.
    double sustainInUse_ = 0.0;
    double decayStepInUse_ = 0.0;

    // Parameter side.
    std::atomic<std::int32_t> attackSamples_{0};
    std::atomic<std::int32_t> holdSamples_{0};
    std::atomic<std::int32_t> decaySamples_{0};
    std::atomic<std::int32_t> releaseSamples_{0};
    std::atomic<double> attackStep_{0.0};
    // The sustain level and the decay slope to it: a block that took the
    // level of one change with the slope of another would decay past it or
    // release from it at another's slope.
    VersionedPair<double> decay_;
    // Written by the parameter side only: the render side keeps its slope
    // from the current value to itself, so that turning the option off
    // brings back the slope from the level whatever block it meets.
    std::atomic<std::uint32_t> releaseStepWrites_{0};
    std::atomic<bool> zeroOnRetrigger_{false};
    std::atomic<bool> smoothZeroOnRetrigger_{false};
    std::atomic<bool> releaseFromCurrent_{false};
};

} // namespace kestro
