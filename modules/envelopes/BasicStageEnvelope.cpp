#include "modules/envelopes/BasicStageEnvelope.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace basic_stage_envelope {

enum AdsrInput : std::uint32_t { Attack, Decay, Sustain, Release, Gate, Retrigger };
constexpr std::uint32_t kHold = 1;  // the AHDSR's hold time, before its decay

constexpr const char* kOutputNames[] = {"Envelope Output", "Activity gate"};

// |ms| in samples, toward zero; huge times saturate, NaN is 0.
std::int32_t stageSamples(double ms, double samplesPerMs) { return saturatedInt32(std::fabs(ms) * samplesPerMs); }

// A linear stage ends within a thousandth of a step of its bound: n steps
// of 1/n can stop a rounding short of 1 (ten of 0.1 do), which would add a
// sample to the stage and shift every later one.
constexpr double kStageSlack = 1e-3;

// x / count, or x when the count is 0 or less.
double perSample(double x, std::int32_t count) { return count > 0 ? x / count : x; }

} // namespace basic_stage_envelope
} // namespace

BasicStageEnvelope::BasicStageEnvelope(const char* typeId, const char* typeName, bool withHold,
                                       std::span<const char* const> inputNames)
    : KitModule({.typeId = typeId, .typeName = typeName,
                 .ports = {.sampleIn = withHold ? 7u : 6u, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapRandomize | CapPresets, .inputNames = inputNames,
                 .outputNames = basic_stage_envelope::kOutputNames}),
      withHold_(withHold) {
    declare(ZeroOnRetriggerId, FlagDecl{.name = "Zero on Retrigger"});
    declare(SmoothZeroOnRetriggerId, FlagDecl{.name = "Smooth Zero on Retrigger"});
    declare(ReleaseFromCurrentId, FlagDecl{.name = "Release time from current value"});
}

void BasicStageEnvelope::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ZeroOnRetriggerId || id == ParamAllChanged)
        zeroOnRetrigger.store(value<bool>(ZeroOnRetriggerId), std::memory_order_relaxed);
    if (id == SmoothZeroOnRetriggerId || id == ParamAllChanged)
        smoothZeroOnRetrigger.store(value<bool>(SmoothZeroOnRetriggerId), std::memory_order_relaxed);
    if (id == ReleaseFromCurrentId || id == ParamAllChanged)
        releaseFromCurrent.store(value<bool>(ReleaseFromCurrentId), std::memory_order_relaxed);
}

void BasicStageEnvelope::dspInfoChanged() {
    stage_ = Stage::Idle;
    envelope = 0.0;
    stageBound = 0.0;
}

std::uint32_t BasicStageEnvelope::input(std::uint32_t adsrIndex) const {
    return withHold_ && adsrIndex != basic_stage_envelope::Attack ? adsrIndex + 1 : adsrIndex;
}

void BasicStageEnvelope::setUp(const Sample* const* controls) {
    using namespace basic_stage_envelope;
    const double perMs = dspInfo->samplesPerMs;
    attackSamples = stageSamples(*controls[input(Attack)], perMs);
    if (withHold_)
        holdSamples = stageSamples(*controls[kHold], perMs);
    decaySamples = stageSamples(*controls[input(Decay)], perMs);
    releaseSamples = stageSamples(*controls[input(Release)], perMs);
    // NaN reads as 0, as the times do: a decay ending on it would hold NaN
    // for the rest of the note.
    const double sustain = std::fabs(static_cast<double>(*controls[input(Sustain)])) * 0.01;
    sustainLevel = std::isnan(sustain) ? 0.0 : sustain;
    attackStep_ = attackSamples > 0 ? 1.0 / attackSamples : 1.0;
    decayStep = -perSample(1.0 - sustainLevel, decaySamples);
    // A release from the current value keeps its own step to its end (while
    // its option stays on).
    const bool optionOn = releaseFromCurrent.load(std::memory_order_relaxed);
    const bool keep = stage_ == Stage::Release && (releaseSource == ReleaseSource::CurrentForZeroSustain ||
                                                   (releaseSource == ReleaseSource::CurrentOption && optionOn));
    levelReleaseStep = sustainLevel > 0.0 ? -perSample(sustainLevel, releaseSamples) : 0.0;
    if (keep)
        return;
    if (stage_ == Stage::Release && !(sustainLevel > 0.0)) {
        // The sustain level fell to 0 while the release runs: a level-based
        // step of 0 would hold the value for good, so the rest falls from
        // the value reached. A release from the current value whose option
        // went off keeps its step, as one for a sustain level of 0 would.
        if (releaseSource == ReleaseSource::Level)
            releaseStep_ = -perSample(envelope, releaseSamples);
        releaseSource = ReleaseSource::CurrentForZeroSustain;
        return;
    }
    releaseStep_ = levelReleaseStep;
    releaseSource = ReleaseSource::Level;
}

double BasicStageEnvelope::attackStep(double from, double level) {
    envelope = from + attackStep_;
    if (envelope < level - attackStep_ * basic_stage_envelope::kStageSlack) {
        stage_ = Stage::Attack;
        stageBound = level;
        return 1.0;
    }
    envelope = 1.0;
    stage_ = withHold_ ? Stage::Hold : Stage::Decay;
    stageBound = withHold_ ? 0.0 : sustainLevel;
    return 1.0;
}

double BasicStageEnvelope::holdOrDecayStep() {
    if (stage_ == Stage::Hold) {
        stageBound += 1.0;
        if (stageBound >= holdSamples) {
            stageBound = sustainLevel;
            stage_ = Stage::Decay;
        }
        return 1.0;
    }
    envelope += decayStep;
    // A sustain level raised to 100 % or above since the decay began turns
    // the step upward, past a bound it would never come back to: the decay
    // ends on the new level, as one that starts above 100 % does.
    if (!(decayStep < 0.0) ||
        !(envelope > stageBound + std::fabs(decayStep) * basic_stage_envelope::kStageSlack)) {
        envelope = sustainLevel;
        stage_ = Stage::Sustain;
    }
    return 1.0;
}

double BasicStageEnvelope::startRelease() {
    stageBound = 0.0;
    // With a sustain level of 0 the level-based step is 0 and the value
    // would stay where the gate left it: release from it instead.
    const bool fromOption = releaseFromCurrent.load(std::memory_order_relaxed);
    if (fromOption || !(sustainLevel > 0.0)) {
        releaseSource = fromOption ? ReleaseSource::CurrentOption : ReleaseSource::CurrentForZeroSustain;
        if (releaseSamples <= 0) {
            envelope = 0.0;
            stage_ = Stage::Idle;
            return 1.0;
        }
        releaseStep_ = -(envelope / releaseSamples);
    } else {
        releaseSource = ReleaseSource::Level;
        releaseStep_ = levelReleaseStep;
    }
    return releaseStep();
}

double BasicStageEnvelope::releaseStep() {
    envelope += releaseStep_;
    if (envelope > stageBound + std::fabs(releaseStep_) * basic_stage_envelope::kStageSlack) {
        stage_ = Stage::Release;
        return 1.0;
    }
    envelope = stageBound;
    stage_ = Stage::Idle;
    return 1.0;
}

double BasicStageEnvelope::retrigger() {
    if (!zeroOnRetrigger.load(std::memory_order_relaxed))
        return attackStep(envelope, 1.0);
    if (!smoothZeroOnRetrigger.load(std::memory_order_relaxed))
        return attackStep(0.0, 1.0);
    stageBound = attackStep_;
    smoothingIndex = 0;
    return smoothingStep();
}

double BasicStageEnvelope::smoothingStep() {
    const std::uint32_t k = smoothingIndex;
    const std::uint32_t length = dspInfo->fadeTable ? static_cast<std::uint32_t>(std::max(dspInfo->fadeLength, 0)) : 0;
    envelope *= 1.0 - (k < length ? dspInfo->fadeTable[k] : 1.0);
    smoothingIndex = k + 1;
    if (envelope > stageBound && k + 1 < length) {
        stage_ = Stage::Smoothing;
        return 0.0;
    }
    envelope = 0.0;
    stage_ = Stage::Attack;
    stageBound = 1.0;
    return 0.0;
}

double BasicStageEnvelope::step(bool gate, bool retriggerOn) {
    switch (stage_) {
    case Stage::Idle:
        if (gate)
            return attackStep(envelope, 1.0);
        envelope = 0.0;
        return 0.0;
    case Stage::Release:
        return gate || retriggerOn ? retrigger() : releaseStep();
    case Stage::Smoothing:
        return smoothingStep();
    default:
        if (!gate)
            return startRelease();
        if (retriggerOn)
            return retrigger();
        if (stage_ == Stage::Attack)
            return attackStep(envelope, stageBound);
        if (stage_ == Stage::Sustain)
            return 1.0;
        return holdOrDecayStep();
    }
}

void BasicStageEnvelope::process() {
    using namespace basic_stage_envelope;
    const Sample* controls[7];
    for (std::uint32_t k = 0; k < inputs.size() && k < 7; ++k)
        controls[k] = sampleIn[k];
    setUp(controls);
    const Sample* gate = sampleIn[input(Gate)];
    const Sample* retriggers = sampleIn[input(Retrigger)];
    Sample* out = sampleOut[EnvelopeOut];
    Sample* activity = sampleOut[ActivityOut];
    const std::int32_t n = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < n;) {
        // Where the stage holds still (sustaining with the gate on, idle
        // with it off) step() changes nothing but what it writes: the run
        // is written as a whole, from locals the stores cannot touch.
        std::int32_t j = i;
        if (stage_ == Stage::Sustain) {
            const auto level = static_cast<Sample>(envelope);
            for (; j < n && gate[j] == 1.0 && !(retriggers[j] == 1.0); ++j) {
                activity[j] = Sample(1);
                out[j] = level;
            }
        } else if (stage_ == Stage::Idle) {
            for (; j < n && !(gate[j] == 1.0); ++j) {
                activity[j] = Sample(0);
                out[j] = Sample(0);
            }
            if (j > i)
                envelope = 0.0;
        }
        if (j > i) {
            i = j;
            continue;
        }
        activity[i] = static_cast<Sample>(step(gate[i] == 1.0, retriggers[i] == 1.0));
        out[i] = static_cast<Sample>(envelope);
        ++i;
    }
}

void BasicStageEnvelope::processSample() {
    using namespace basic_stage_envelope;
    const Sample* controls[7];
    for (std::uint32_t k = 0; k < inputs.size() && k < 7; ++k)
        controls[k] = &sampleInValues[k];
    setUp(controls);
    sampleOutValues[ActivityOut] = static_cast<Sample>(
        step(sampleInValues[input(Gate)] == 1.0, sampleInValues[input(Retrigger)] == 1.0));
    sampleOutValues[EnvelopeOut] = static_cast<Sample>(envelope);
}

} // namespace kestro
