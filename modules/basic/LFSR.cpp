/*
 * Shifts a 32-bit register at a pace set by a signal and writes its low bits out as 0.0 or 1.0.
 * Settings travel one way: parameterChanged stores them in atomics and publishSettings raises a
 * request count, then restartIfAsked on the render side notices the new count, copies them into
 * `active` and reloads the register. The block and one-sample paths share the same state and the
 * same work per sample: show the stored bits, take period and reset, count, and step once the
 * counter meets the period.
 */
#include "modules/basic/LFSR.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

// The bit outputs show the register after a shift and before the feedback
// bit enters, so the entered bit shows after the next shift. Shifting right,
// feedback enters at the top bit of the length and the register starts
// there; shifting left, it enters at bit 0 and the register starts from
// "LeftResetVal", so bits above the length may be set and taps read them.

namespace kestro {

namespace {
namespace lfsr_module {

constexpr auto relaxed = std::memory_order_relaxed;

// Truncation toward zero; what does not fit, NaN included, becomes the
// most negative integer (a period the counter never reaches).
std::int32_t periodFromInput(double x) {
    // The bounds lie one beyond the int32 range because the cast drops the fraction: 2147483647.5
    // still fits, as 2147483647. The test is negated so that NaN, which fails both comparisons,
    // never reaches the cast.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// Rounds halves up (2.5 gives 3) and saturates at both ends; NaN fails the comparison with 0 and
// becomes 0.
std::uint32_t roundedResetValue(double v) {
    const double r = std::floor(v + 0.5);
    if (!(r > 0.0))
        return 0;
    if (r >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(r);
}

constexpr const char* kInputNames[] = {"Period [1, ...] in samples", "Reset Trigger"};

} // namespace lfsr_module
} // namespace

LFSR::LFSR()
    : KitModule({.typeId = "com.kestro.LFSR", .typeName = "Linear Feedback Shift Register",
                 .ports = {.sampleIn = 2, .sampleOut = kBits}, .capabilitiesOn = CapSampleMode,
                 .inputNames = lfsr_module::kInputNames}) {
    for (std::int32_t t = 0; t < kBits; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "Tap Active %2d", t);
        declare(FirstTapId + t, FlagDecl{.name = name});
    }
    declare(LengthId, IntDecl{.name = "Length", .value = 32, .min = 1, .max = 32, .curve = CurveSteps});
    declare(DirectionId, IntDecl{.name = "Direction", .value = 0, .min = 0, .max = 1, .curve = CurveSteps});
    declare(LeftResetValueId,
            IntDecl{.name = "LeftResetVal", .value = 8388600, .min = 1, .max = 2147483647, .curve = CurveSteps});
}

void LFSR::updateChannelNames() {
    KitModule::updateChannelNames();
    for (std::uint32_t k = 0; k < outputs.size(); ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "%s %u", "Current LFSR bit ", k);
        outputs[k].name = name;
    }
}

// A tap change stores nothing here, since publishSettings reads all the taps again. The stores
// must come before that call, whose request makes them visible to the render thread.
void LFSR::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (!all && (id < FirstTapId || id > LeftResetValueId))
        return;
    // Not range-checked; a shift by length - 1 must stay within the word.
    if (all || id == LengthId)
        length.store(static_cast<std::uint32_t>(std::clamp(value(LengthId, kBits), 1, kBits)), lfsr_module::relaxed);
    if (all || id == DirectionId)
        shiftRight.store(value<std::int32_t>(DirectionId) == 0, lfsr_module::relaxed);
    if (all || id == LeftResetValueId)
        leftResetValue.store(lfsr_module::roundedResetValue(value(LeftResetValueId, 1.0)), lfsr_module::relaxed);
    publishSettings();
}

void LFSR::publishSettings() {
    std::uint32_t mask = 0;
    for (std::int32_t t = 0; t < kBits; ++t)
        if (value<bool>(FirstTapId + t))
            mask |= 1u << t;
    tapMask.store(mask, lfsr_module::relaxed);
    // The release pairs with the acquire load in restartIfAsked: a render thread that sees this
    // count also sees the settings stored before it.
    restartRequests.fetch_add(1, std::memory_order_release);
}

void LFSR::restartIfAsked() {
    const std::uint32_t requests = restartRequests.load(std::memory_order_acquire);
    // Several requests since the last look lead to one restart. The sample counter is left alone,
    // so the restart does not shift the moment of the next step.
    if (requests == restartsSeen)
        return;
    restartsSeen = requests;
    active.length = length.load(lfsr_module::relaxed);
    active.shiftRight = shiftRight.load(lfsr_module::relaxed);
    active.tapMask = tapMask.load(lfsr_module::relaxed);
    if (active.shiftRight) {
        // Length 4 gives 1000 in binary, the highest bit shown.
        active.feedbackMask = 1u << (active.length - 1);
        active.resetValue = active.feedbackMask;
    } else {
        active.feedbackMask = 1u;
        active.resetValue = leftResetValue.load(lfsr_module::relaxed);
    }
    shiftRegister = active.resetValue;
    std::fill(std::begin(bitValues), std::end(bitValues), 0.0f);
}

void LFSR::takePeriod(Sample input) {
    const std::int32_t p = lfsr_module::periodFromInput(input);
    if (periodTaken && p == lastPeriodInput)
        return;
    periodTaken = true;
    // Sign extension turns a negative period into a huge one: -1 becomes 2^64 - 1, which the
    // counter does not reach.
    period = p == 0 ? 1 : static_cast<std::uint64_t>(static_cast<std::int64_t>(p));
    lastPeriodInput = static_cast<std::int64_t>(period);
    // The step test is for equality, so a counter at or past a shortened period would miss it.
    // With 7 counted and a new period of 4, counting starts over and the step comes on the fourth
    // sample.
    if (sampleCounter >= period)
        sampleCounter = 0;
}

void LFSR::stepRegister() {
    // Parity is taken before the shift. Shifting right with length 4, register 1000 and a tap on
    // bit 3, feedback is 1, the outputs get 0100 and the register becomes 1100. A register of 0
    // stays 0, whatever the taps.
    const std::uint32_t feedback = std::popcount(shiftRegister & active.tapMask) & 1u;
    shiftRegister = active.shiftRight ? shiftRegister >> 1 : shiftRegister << 1;
    for (std::uint32_t k = 0; k < active.length; ++k)
        bitValues[k] = (shiftRegister >> k) & 1u ? 1.0f : 0.0f;
    if (feedback)
        shiftRegister |= active.feedbackMask;
    sampleCounter = 0;
}

void LFSR::process() {
    restartIfAsked();
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* periodIn = sampleIn[PeriodIn];
    const Sample* resetIn = sampleIn[ResetIn];
    for (std::int32_t i = 0; i < n; ++i) {
        // Written before the step below, so a step shows one sample later.
        for (std::uint32_t k = 0; k < kBits; ++k)
            sampleOut[FirstBitOut + k][i] = k < active.length ? bitValues[k] : 0.0f;
        takePeriod(periodIn[i]);
        // The reset sample counts as the first of the new period: with period 4 and a reset at
        // sample 10, the step falls on sample 13. The outputs keep their old bits until then.
        if (resetIn[i] > 0) {
            shiftRegister = active.resetValue;
            sampleCounter = 0;
        }
        if (++sampleCounter == period)
            stepRegister();
    }
}

void LFSR::processSample() {
    restartIfAsked();
    for (std::uint32_t k = 0; k < kBits; ++k)
        sampleOutValues[FirstBitOut + k] = k < active.length ? bitValues[k] : 0.0f;
    if (sampleInValues[ResetIn] > 0) {
        shiftRegister = active.resetValue;
        sampleCounter = 0;
    }
    takePeriod(sampleInValues[PeriodIn]);
    if (++sampleCounter == period)
        stepRegister();
}

} // namespace kestro
