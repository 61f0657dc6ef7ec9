/*
 * Runs a filtered echo loop over a delay line that can grow on request. combOne does the work for
 * both render forms: it reads the feedback tap, updates the low-passed state, writes that state
 * into the line and then interpolates the output. start makes sure a line exists and stop gives it
 * back; combOne uses the line without testing for it, so it may run only while there is one.
 */
#include "modules/filters/CombFilter2.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>

namespace kestro {

CombFilter2::CombFilter2()
    : GrowingLineModule({.typeId = "com.kestro.CombFilter2", .typeName = "Comb Filter 2",
                         .ports = {.sampleIn = 3, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                         .inputNames = kDelayInputNames},
                        "CombFilter2") {
    declare(FeedbackId, NumberDecl{.name = "Feedback", .value = 0.5, .unit = "x"});
}

void CombFilter2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Beyond 0 to 1 the loop grows until it overflows.
    if (id == FeedbackId || id == ParamAllChanged)
        feedback.store(settingWithin(value(FeedbackId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
}

void CombFilter2::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() > FrequencyIn)
        inputs[FrequencyIn].name = frequencyInputName("Filter Frequency Input (Hz)", dspInfo);
}

void CombFilter2::start() {
    delayLine.createIfNone();
    state = 0.0;
}

void CombFilter2::stop() {
    clearChannels(1, PortKind::AllKinds);
    delayLine.free();
}

double CombFilter2::combOne(double x, double delay, double hz, double fb) {
    GrowingDelayLine::Line& l = *delayLine.line();
    const std::uint32_t mask = l.mask;
    // Both taps stay within the line, the interpolated one with two samples
    // of room; a longer delay asks for a larger line. In double until
    // then, so no conversion overflows; NaN counts as 0.
    const double size = static_cast<double>(l.size);
    const double e = std::isnan(delay) ? 0.0 : delay;
    const double g = std::trunc(std::clamp(e, -size, size));
    if (e > size)
        delayLine.askFor(e);
    const std::uint32_t w = l.writeIndex;
    // The write index moves down by one per sample, so the state of n samples ago lies at w + n.
    // With 1024 slots, w = 1022 and a delay of 3.7, the tap is slot 1025 & 1023 = 1.
    const double tap = l.buffer[(w + static_cast<std::uint32_t>(static_cast<std::int64_t>(g))) & mask];

    if (hz == 0.0 || std::isnan(hz))
        hz = dspInfo->nyquist;
    // Beyond 0 to the sample rate k exceeds 1 and the low pass grows.
    hz = std::clamp(hz, 0.0, dspInfo->sampleRate);
    // At 48000 Hz a frequency of 12000 gives s = 0.5 and k = 0.25; 24000 gives k = 0, so the state
    // follows its input undamped.
    const double s = 1.0 - 2.0 * hz * dspInfo->samplePeriod;
    const double k = s * s;
    state = (1.0 - k) * (fb * tap + x) + k * state;
    if (!std::isfinite(state))
        state = 0.0;

    // In a line of 1024, a delay of 1023.5 wants 1025 slots, so a larger line is requested and
    // this sample is read at 1022.
    const double wanted = std::trunc(e > 1.0 ? e : 1.0);
    if (wanted + 2.0 > size)
        delayLine.askFor(wanted + 2.0);
    const double d = std::min(e > 1.0 ? e : 1.0, size - 2.0);
    const double v = std::trunc(d);
    const double frac = d - v;

    // Stored before the interpolation, because at delays near 1 the four points include slot w
    // itself.
    l.buffer[w] = state;
    l.writeIndex = (w - 1u) & mask;
    return cubicAt(l, (w + static_cast<std::uint32_t>(v)) & mask, frac);
}

void CombFilter2::process() {
    const Sample* x = sampleIn[SignalIn];
    const Sample* delay = sampleIn[DelayIn];
    const Sample* hz = sampleIn[FrequencyIn];
    const double fb = feedback.load(std::memory_order_relaxed);
    processBlock([&](std::int32_t i) { return combOne(x[i], delay[i], hz[i], fb); });
}

void CombFilter2::processSample() {
    sampleOutValues[SignalOut] =
        lineReady() ? static_cast<Sample>(combOne(sampleInValues[SignalIn], sampleInValues[DelayIn],
                                                  sampleInValues[FrequencyIn], feedback.load(std::memory_order_relaxed)))
                    : Sample(0);
}

} // namespace kestro
