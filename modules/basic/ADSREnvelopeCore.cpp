#include "modules/basic/ADSREnvelopeCore.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Divisions by a zero sample count are meant: the step becomes infinite (or
// not a number) and the stage completes on its first sample. The landing
// tests are written so that a NaN value lands too instead of sticking.

namespace kestro {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// A linear stage ends within a thousandth of a step of its bound: n steps
// of 1/n can stop a rounding short of 1 (ten of 0.1 do), which would add a
// sample to the stage and shift every later one.
constexpr double kStageSlack = 1e-3;

// trunc(ms x samplesPerMs). The parameters are not range-checked: negative
// and NaN times count as 0 samples, huge ones saturate.
std::int32_t stageSamples(double ms, double samplesPerMs) {
    const double n = std::trunc(ms * samplesPerMs);
    if (!(n > 0.0))
        return 0;
    if (n >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(n);
}

} // namespace

// --- parameter side ------------------------------------------------------------------------

void ADSREnvelopeCore::setAttack(double ms, double samplesPerMs) {
    const std::int32_t n = stageSamples(ms, samplesPerMs);
    attackSamples_.store(n, relaxed);
    attackStep_.store(1.0 / static_cast<double>(n), relaxed);
}

void ADSREnvelopeCore::setHold(double ms, double samplesPerMs) {
    holdSamples_.store(stageSamples(ms, samplesPerMs), relaxed);
}

void ADSREnvelopeCore::setDecaySustainRelease(double decayMs, double sustainPercent, double releaseMs,
                                              double samplesPerMs) {
    const std::int32_t decay = stageSamples(decayMs, samplesPerMs);
    // The level is 0 to 1, but loading, OSC and links do not clamp the
    // percentage: beyond 0 to 100 it reads as the nearest end, NaN as 0.
    const double sustain = settingWithin(sustainPercent, 0.0, 100.0) * 0.01;
    decaySamples_.store(decay, relaxed);
    releaseSamples_.store(stageSamples(releaseMs, samplesPerMs), relaxed);
    decay_.store(sustain, (sustain - 1.0) / static_cast<double>(decay));
    publishReleaseStep();
}

void ADSREnvelopeCore::setReleaseFromCurrent(bool on) {
    releaseFromCurrent_.store(on, relaxed);
    if (!on)
        publishReleaseStep();
}

void ADSREnvelopeCore::publishReleaseStep() { releaseStepWrites_.fetch_add(1, std::memory_order_release); }

double ADSREnvelopeCore::sustainReleaseStep(double sustain, double releaseSamples) {
    return sustain > 0.0 ? -sustain / releaseSamples : 0.0;
}

void ADSREnvelopeCore::reset() {
    releaseStepSeen_ = releaseStepWrites_.load(std::memory_order_acquire);
    fromCurrent_ = false;
    if (!decay_.tryLoad(sustainInUse_, decayStepInUse_)) {
        // Only a change under way, which the next block takes.
        sustainInUse_ = decay_.first();
        decayStepInUse_ = decay_.second();
    }
    stage_ = Stage::Idle;
    value_ = 0.0;
    limit_ = 0.0;
    fadeIndex_ = 0;
}

// --- render side ----------------------------------------------------------------------------

ADSREnvelopeCore::Run ADSREnvelopeCore::begin(const DSPInfo& info) {
    // A publication after the last one taken ends a slope from the current
    // value; the values it published are read after it.
    const std::uint32_t writes = releaseStepWrites_.load(std::memory_order_acquire);
    if (writes != releaseStepSeen_) {
        releaseStepSeen_ = writes;
        fromCurrent_ = false;
    }
    // While a pair is being written the block keeps the last one.
    decay_.tryLoad(sustainInUse_, decayStepInUse_);
    Run r;
    r.value = value_;
    r.limit = limit_;
    r.stage = stage_;
    r.fadeIndex = fadeIndex_;
    r.releaseStepChanged = false;
    r.startValue = value_;
    r.attackStep = attackStep_.load(relaxed);
    r.decayStep = decayStepInUse_;
    r.sustainLevel = sustainInUse_;
    r.holdSamples = static_cast<double>(holdSamples_.load(relaxed));
    r.releaseSamples = static_cast<double>(releaseSamples_.load(relaxed));
    r.releaseStep = fromCurrent_ ? currentReleaseStep_ : sustainReleaseStep(r.sustainLevel, r.releaseSamples);
    r.zeroOnRetrigger = zeroOnRetrigger_.load(relaxed);
    r.smoothZeroOnRetrigger = smoothZeroOnRetrigger_.load(relaxed);
    r.releaseFromCurrent = releaseFromCurrent_.load(relaxed);
    r.fade = info.fadeTable;
    r.fadeLength = info.fadeTable ? static_cast<std::uint32_t>(std::max(info.fadeLength, 0)) : 0;
    return r;
}

void ADSREnvelopeCore::end(const Run& r) {
    value_ = r.value;
    limit_ = r.limit;
    stage_ = r.stage;
    fadeIndex_ = r.fadeIndex;
    if (r.releaseStepChanged) {
        currentReleaseStep_ = r.releaseStep;
        fromCurrent_ = true;
    }
}

void ADSREnvelopeCore::render(const Sample* gate, const Sample* retrigger, Sample* envelope, Sample* activity,
                              std::int32_t count, const DSPInfo& info) {
    Run r = begin(info);
    for (std::int32_t i = 0; i < count; ++i) {
        const double a = step(r, gate[i] == 1.0, retrigger[i] == 1.0);
        envelope[i] = static_cast<Sample>(r.value);
        activity[i] = static_cast<Sample>(a);
    }
    end(r);
}

void ADSREnvelopeCore::renderOne(Sample gate, Sample retrigger, Sample& envelope, Sample& activity,
                                 const DSPInfo& info) {
    render(&gate, &retrigger, &envelope, &activity, 1, info);
}

double ADSREnvelopeCore::step(Run& r, bool gate, bool retrigger) const {
    switch (r.stage) {
    case Stage::Idle:
        if (!gate) {
            r.value = 0.0;
            return 0.0;
        }
        r.limit = 1.0;
        attackStep(r);
        return 1.0;
    case Stage::Attack:
    case Stage::Hold:
    case Stage::Decay:
    case Stage::Sustain:
        if (!gate) {
            startRelease(r);
            return 1.0;
        }
        if (retrigger)
            return retriggerAction(r);
        advance(r);
        return 1.0;
    case Stage::Release:
        if (gate || retrigger)
            return retriggerAction(r);
        releaseStep(r);
        return 1.0;
    case Stage::SmoothZero:
        return smoothingStep(r);
    }
    return 1.0;
}

void ADSREnvelopeCore::attackStep(Run& r) const {
    r.value += r.attackStep;
    if (r.value < r.limit - r.attackStep * kStageSlack) {
        r.stage = Stage::Attack;
        return;
    }
    r.value = 1.0;
    if (withHold_) {
        r.stage = Stage::Hold;
        r.limit = 0.0;  // counts the hold samples
    } else {
        r.stage = Stage::Decay;
        r.limit = r.sustainLevel;
    }
}

void ADSREnvelopeCore::advance(Run& r) const {
    switch (r.stage) {
    case Stage::Attack:
        attackStep(r);
        break;
    case Stage::Hold:
        r.limit += 1.0;
        if (r.limit >= r.holdSamples) {
            r.stage = Stage::Decay;
            r.limit = r.sustainLevel;
        }
        break;
    case Stage::Decay:
        r.value += r.decayStep;
        // A 0/0 step (no decay samples, full sustain) lands as well.
        if (!(r.value > r.limit + std::fabs(r.decayStep) * kStageSlack)) {
            r.stage = Stage::Sustain;
            r.value = r.sustainLevel;
        }
        break;
    default:
        break;
    }
}

void ADSREnvelopeCore::startRelease(Run& r) const {
    if (r.releaseFromCurrent) {
        r.releaseStep = -(r.startValue / r.releaseSamples);
        r.releaseStepChanged = true;
    }
    r.limit = 0.0;
    releaseStep(r);
}

void ADSREnvelopeCore::releaseStep(Run& r) {
    r.value += r.releaseStep;
    if (r.value > r.limit + std::fabs(r.releaseStep) * kStageSlack) {
        r.stage = Stage::Release;
    } else {
        r.stage = Stage::Idle;
        r.value = 0.0;
    }
}

double ADSREnvelopeCore::retriggerAction(Run& r) const {
    if (r.zeroOnRetrigger && r.smoothZeroOnRetrigger) {
        r.limit = r.attackStep;
        r.fadeIndex = 0;
        return smoothingStep(r);
    }
    r.limit = 1.0;
    if (r.zeroOnRetrigger)
        r.value = 0.0;
    attackStep(r);
    return 1.0;
}

double ADSREnvelopeCore::smoothingStep(Run& r) {
    // Past the table (no fade at all) the value is simply dropped.
    const double g = r.fadeIndex < r.fadeLength ? r.fade[r.fadeIndex] : 1.0;
    r.value *= 1.0 - g;
    ++r.fadeIndex;
    if (!(r.value > r.limit) || r.fadeIndex >= r.fadeLength) {
        r.stage = Stage::Attack;
        r.value = 0.0;
        r.limit = 1.0;
    } else {
        r.stage = Stage::SmoothZero;
    }
    return 0.0;
}

} // namespace kestro
