// Each stage runs a phase along its curve's domain at a fixed step per
// sample (the domain's width over the stage length) and scales the curve's
// shape, 0 to 1 over the domain, by the peak level. The attack compares the
// level with the previous sample's output, so it ends one sample after the
// sample that reaches the level.

#include "modules/envelopes/VorbelAR.h"

#include "engine/dsp/DSPInfo.h"

#include <cmath>
#include <limits>

namespace kestro {

namespace {
namespace vorbel_ar {

// The order must match the Curve enum, because the stored choice is used directly as the curve
// number.
constexpr const char* kCurveNames[] = {"Linear", "Logarithmic", "Exponential"};
constexpr const char* kInputNames[] = {"Attack time in samples", "Release time in samples", "Gate",
                                       "Trigger Input"};
constexpr const char* kOutputNames[] = {"Envelope Output", "Activity Gate", "End Of Attack Trigger",
                                        "End Of Release Trigger"};

// The logarithm rises from 0 to 1 between 1 and e, a domain e - 1 wide. The inverse of that width
// scales exp(p) - 1 so that it reaches 1 at p = 1.
constexpr double kE = 2.718281828459045;
constexpr double kEMinus1 = 1.718281828459045;
constexpr double kInvEMinus1 = 0.5819767068693265;
// Decides three things: when the attack has reached its level, when the release is over and when
// the activity output is on.
constexpr double kThreshold = 0.0001;

double shape(std::int32_t curve, double p) {
    switch (curve) {
    case VorbelAR::Linear:
        return p;
    // A release shorter than e - 1 samples can step the phase to 0 or below,
    // where the logarithm has no finite value: that last sample ends on 0.
    case VorbelAR::Logarithmic:
        return p > 0.0 ? std::log(p) : 0.0;
    case VorbelAR::Exponential:
        // Halfway through the domain, at p = 0.5, this gives about 0.378, against 0.5 for the
        // linear curve.
        return (std::exp(p) - 1.0) * kInvEMinus1;
    default:
        return 0.0;
    }
}

double attackStart(std::int32_t curve) { return curve == VorbelAR::Logarithmic ? 1.0 : 0.0; }

// A release walks the same curve backwards, so it starts at the upper end of the domain, where the
// shape is 1.
double releaseStart(std::int32_t curve) {
    switch (curve) {
    case VorbelAR::Linear:
    case VorbelAR::Exponential:
        return 1.0;
    case VorbelAR::Logarithmic:
        return kE;
    default:
        return 0.0;
    }
}

// Lengths below 1 sample, and NaN, count as 1.
double stepFor(std::int32_t curve, double samples) {
    const double t = samples >= 1.0 ? samples : 1.0;
    switch (curve) {
    case VorbelAR::Linear:
    case VorbelAR::Exponential:
        return 1.0 / t;
    case VorbelAR::Logarithmic:
        // 100 samples give a step of about 0.0172 here, against 0.01 for the other two curves,
        // whose domain is 1 wide.
        return kEMinus1 / t;
    default:
        return 0.0;
    }
}

bool validCurve(std::int32_t curve) { return curve >= 0 && curve < VorbelAR::CurveCount; }

} // namespace vorbel_ar
} // namespace

VorbelAR::VorbelAR()
    : KitModule({.typeId = "com.kestro.VorbelAR", .typeName = "Attack Release",
                 .ports = {.sampleIn = 4, .sampleOut = 4}, .capabilitiesOn = CapSampleMode,
                 .inputNames = vorbel_ar::kInputNames, .outputNames = vorbel_ar::kOutputNames}) {
    declare(AttackCurveId, ChoiceDecl{.name = "Attack Curve Type", .choices = vorbel_ar::kCurveNames});
    declare(ReleaseCurveId, ChoiceDecl{.name = "Release Curve Type", .choices = vorbel_ar::kCurveNames});
    declare(CycleModeId, FlagDecl{.name = "Cycle Mode"});
}

std::int32_t VorbelAR::curveFromValue(double v) {
    if (std::isnan(v))
        return 0;
    // A double holds both limits exactly, so the clamped value fits the cast. The cast truncates:
    // 1.9 becomes 1, while 3.0 stays 3 and is rejected later by validCurve.
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

void VorbelAR::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (id == AttackCurveId || all)
        attackCurve.store(curveFromValue(value(AttackCurveId, 0.0)), std::memory_order_relaxed);
    if (id == ReleaseCurveId || all)
        releaseCurve.store(curveFromValue(value(ReleaseCurveId, 0.0)), std::memory_order_relaxed);
    if (id == CycleModeId || all)
        cycleMode.store(value(CycleModeId, false), std::memory_order_relaxed);
    // A change of all parameters only rearms the cycle; it neither restarts a stage nor returns
    // the envelope to idle.
    std::uint32_t r = 0;
    if (id == AttackCurveId)
        r = RestartAttack;
    else if (id == ReleaseCurveId)
        r = RestartRelease;
    else if (id == CycleModeId)
        r = ResetCycle;
    else if (all)
        r = Rearm;
    // Bits are added rather than stored, so several changes between two blocks accumulate until
    // applyRequests takes them together.
    if (r != 0)
        requests.fetch_or(r, std::memory_order_release);
}

void VorbelAR::applyRequests() {
    aCurve = attackCurve.load(std::memory_order_relaxed);
    rCurve = releaseCurve.load(std::memory_order_relaxed);
    // Taking and clearing is one atomic step, so a request raised meanwhile stays for the next
    // call.
    const std::uint32_t r = requests.exchange(0, std::memory_order_acquire);
    if (r == 0)
        return;
    // A phase means nothing on another curve: 0.5 is halfway on the linear one but lies outside
    // the logarithmic domain.
    if ((r & RestartAttack) && stage == Attack)
        phase = vorbel_ar::attackStart(aCurve);
    if ((r & RestartRelease) && stage == Release)
        phase = vorbel_ar::releaseStart(rCurve);
    // With cycling on, this flag acts as the gate, so setting it is what starts the first cycle.
    if (r & (ResetCycle | Rearm))
        cycleRearm = cycleMode.load(std::memory_order_relaxed);
    // A trigger taken while cycling latches, and the cycle never clears the
    // latch: left set, it would fire a one-shot once cycling stops.
    if (r & ResetCycle) {
        stage = Idle;
        phase = 0.0;
        triggerLatch = false;
    }
}

// The phase moves before the shape is read, so the first sample is already one step in: a linear
// attack of 4 samples to level 1 gives 0.25, 0.5, 0.75, 1. The level is kept as the peak that a
// later release scales by.
double VorbelAR::attackAdvance(double p0, double level, double step) {
    peakLevel = level;
    if (!vorbel_ar::validCurve(aCurve)) {
        phase = p0;
        return 0.0;
    }
    phase = p0 + step;
    return level * vorbel_ar::shape(aCurve, phase);
}

// With peak 1, a linear release of 4 samples gives 0.75, 0.5, 0.25, 0, and the last one raises the
// end trigger. A curve out of range leaves y at 0 and so ends the release at once.
double VorbelAR::releaseAdvance(double p0, double step, bool cycle, Outputs4& out) {
    double y = 0.0;
    if (vorbel_ar::validCurve(rCurve)) {
        phase = p0 - step;
        y = peakLevel * vorbel_ar::shape(rCurve, phase);
    }
    // Negated so that a NaN output also ends the release.
    if (!(y > vorbel_ar::kThreshold)) {
        stage = Idle;
        out.endOfRelease = 1.0;
        // The next tick finds the stage idle with the gate on again and begins another attack.
        if (cycle)
            cycleRearm = true;
    }
    return y;
}

// The attack phase at which the attack curve scaled by the peak gives the
// last output, so that an attack from the release does not jump.
double VorbelAR::restartPhase() const {
    if (!(peakLevel > 0.0))
        return vorbel_ar::attackStart(aCurve);
    // Each case inverts shape. For a last output of 0.4 and a peak of 0.8, r is 0.5 and the phase
    // is 0.5 linear, about 1.649 logarithmic or 0.620 exponential.
    const double r = lastOutput / peakLevel;
    switch (aCurve) {
    case Linear:
        return r;
    case Logarithmic:
        return std::exp(r);
    case Exponential:
        return std::log(r * vorbel_ar::kEMinus1 + 1.0);
    default:
        return 0.0;
    }
}

// Advances the envelope by one sample. A stage change and the first value of the new stage fall in
// the same call, except that a finished release only goes idle and leaves the next attack to the
// following call.
VorbelAR::Outputs4 VorbelAR::tick(const Inputs4& in, bool cycle) {
    bool gateOn;
    double level;
    if (cycle) {
        gateOn = cycleRearm;
        level = gateOn ? 1.0 : 0.0;
    } else {
        // A latched trigger holds the gate on at level 1, whatever the gate input carries.
        gateOn = triggerLatch || in.gate > 0.0;
        level = triggerLatch ? 1.0 : in.gate;
    }
    const bool trigger = in.trigger == 1.0;
    const double aStep = vorbel_ar::stepFor(aCurve, in.attack);
    const double rStep = vorbel_ar::stepFor(rCurve, in.release);
    Outputs4 out{0.0, 0.0, 0.0};
    double& y = out.envelope;
    switch (stage) {
    case Idle:
        if (trigger || gateOn) {
            stage = Attack;
            triggerLatch = triggerLatch || trigger;
            y = attackAdvance(vorbel_ar::attackStart(aCurve), level, aStep);
        } else {
            phase = 0.0;
        }
        break;
    case Attack:
        if (!gateOn) {
            stage = Release;
            out.endOfAttack = 1.0;
            // The difference is signed, so a gate level that drops below the output, say 0.5 after
            // an output of 0.75, ends the attack as well.
            y = releaseAdvance(vorbel_ar::releaseStart(rCurve), rStep, cycle, out);
        } else if (level - lastOutput > vorbel_ar::kThreshold) {
            y = attackAdvance(phase, level, aStep);
        } else {
            out.endOfAttack = 1.0;
            // Cycles and one-shots skip the sustain. Their flag must be cleared here: left set, it
            // would read as gate on at the next tick and send the release back into an attack.
            if (cycle || triggerLatch) {
                stage = Release;
                if (cycle)
                    cycleRearm = false;
                else
                    triggerLatch = false;
                y = releaseAdvance(vorbel_ar::releaseStart(rCurve), rStep, cycle, out);
            } else {
                stage = Sustain;
                peakLevel = level;
                y = level;
            }
        }
        break;
    case Sustain:
        if (gateOn) {
            // Follows the gate while it is on. Once it closes, its level is no longer usable, and
            // the release starts from the last one kept here.
            peakLevel = level;
            y = level;
        } else {
            stage = Release;
            y = releaseAdvance(vorbel_ar::releaseStart(rCurve), rStep, cycle, out);
        }
        break;
    case Release:
        if (gateOn || trigger) {
            stage = Attack;
            // Must come before attackAdvance, which overwrites the peak that this divides by.
            const double p0 = restartPhase();
            if (trigger) {
                triggerLatch = true;
                level = 1.0;
            }
            y = attackAdvance(p0, level, aStep);
        } else {
            y = releaseAdvance(phase, rStep, cycle, out);
        }
        break;
    default:
        break;
    }
    // The next tick needs this for the end-of-attack test and restartPhase. It stays in double,
    // before the conversion to Sample.
    lastOutput = y;
    return out;
}

void VorbelAR::process() {
    // Taken once, ahead of the loop, so curves and cycle mode stay fixed for the block while
    // lengths, gate and trigger are read per sample.
    applyRequests();
    const bool cycle = cycleMode.load(std::memory_order_relaxed);
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* const* in = sampleIn;
    Sample* const* out = sampleOut;
    for (std::int32_t i = 0; i < n; ++i) {
        const Outputs4 o = tick({in[AttackIn][i], in[ReleaseIn][i], in[GateIn][i], in[TriggerIn][i]}, cycle);
        out[EnvelopeOut][i] = static_cast<Sample>(o.envelope);
        out[ActivityOut][i] = o.envelope > vorbel_ar::kThreshold ? Sample(1) : Sample(0);
        out[EndOfAttackOut][i] = static_cast<Sample>(o.endOfAttack);
        out[EndOfReleaseOut][i] = static_cast<Sample>(o.endOfRelease);
    }
}

void VorbelAR::processSample() {
    applyRequests();
    const Sample* in = sampleInValues;
    const Outputs4 o =
        tick({in[AttackIn], in[ReleaseIn], in[GateIn], in[TriggerIn]}, cycleMode.load(std::memory_order_relaxed));
    sampleOutValues[EnvelopeOut] = static_cast<Sample>(o.envelope);
    sampleOutValues[ActivityOut] = o.envelope > vorbel_ar::kThreshold ? Sample(1) : Sample(0);
    sampleOutValues[EndOfAttackOut] = static_cast<Sample>(o.endOfAttack);
    sampleOutValues[EndOfReleaseOut] = static_cast<Sample>(o.endOfRelease);
}

} // namespace kestro
