/*
 * Runs a damped echo loop through one circular buffer of doubles. initDSP has to allocate the
 * buffer before sound can pass; without it both render methods put out zero. While rendering,
 * takeDelay turns the delay input into a loop length, then combOne reads, filters and rewrites one
 * slot per sample. Feedback and damping cross from parameterChanged through relaxed atomics, but
 * the buffer, index and store are plain members, so initDSP and start need processing held off.
 */
#include "modules/filters/CombFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kestro {

namespace {
namespace comb_filter {

constexpr std::int32_t kDelayCheckInterval = 8;
constexpr const char* kInputNames[] = {nullptr, "delay time (ms) [0, 1000]"};

} // namespace comb_filter
} // namespace

CombFilter::CombFilter()
    : KitModule({.typeId = "com.kestro.CombFilter", .typeName = "Comb Filter",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .inputNames = comb_filter::kInputNames}) {
    declare(FeedbackId, NumberDecl{.name = "Feedback", .value = 0.5, .unit = "%"});
    declare(DampeningId, NumberDecl{.name = "Dampening", .value = 0.5, .unit = "%"});
}

void CombFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Beyond 0 to 1 either value makes the loop grow until it overflows.
    if (id == FeedbackId || id == ParamAllChanged)
        feedback.store(settingWithin(value(FeedbackId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
    if (id == DampeningId || id == ParamAllChanged)
        damp.store(settingWithin(value(DampeningId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
}

// The old line goes first, so a missing dspInfo or a failed allocation leaves buffer null and
// bufferSize 0, the state the render methods test for.
void CombFilter::initDSP() {
    buffer.reset();
    bufferSize = 0;
    if (!dspInfo)
        return;
    samplesPerMs = dspInfo->sampleRate * 0.001;
    const auto rate = static_cast<std::int32_t>(dspInfo->sampleRateInt);
    const std::int32_t size = rate == 11025 ? 11028 : rate;
    // The nothrow form turns a lack of memory into a null pointer instead of an exception, and the
    // trailing parentheses zero the new line.
    buffer.reset(new (std::nothrow) double[static_cast<std::size_t>(size)]());
    if (!buffer) {
        TraceLog::errorf("CombFilter: no memory for a delay of %d samples", size);
        return;
    }
    bufferSize = size;
    store = 0.0;
    index = 0;
    // Not set: the next reading computes the length, whatever its value.
    lastDelay = std::numeric_limits<double>::quiet_NaN();
    delayLength = std::min(delayLength, bufferSize - 1);
}

void CombFilter::dspInfoChanged() { initDSP(); }

void CombFilter::start() {
    if (buffer)
        std::fill(buffer.get(), buffer.get() + bufferSize, 0.0);
}

// At 48000 Hz samplesPerMs is 48, so 10 ms gives 480 samples, 0.01 ms truncates to 0 and becomes
// 2, and 1000 ms is cut from 48000 to 47999.
void CombFilter::takeDelay(double ms) {
    if (ms == lastDelay)
        return;
    lastDelay = ms;
    // In double: no integer conversion overflows; NaN counts as 0 ms.
    const double m = std::isnan(ms) ? 0.0 : std::trunc(ms * samplesPerMs);
    if (m < 1.0)
        delayLength = 2;
    else
        delayLength = m < static_cast<double>(bufferSize - 1) ? static_cast<std::int32_t>(m) : bufferSize - 1;
    if (index >= delayLength)
        index = 0;
}

double CombFilter::combOne(double x, double fb, double d) {
    if (index >= delayLength)
        index = 0;
    // While the length is unchanged, this slot was last written delayLength samples ago, so it
    // must be read before the write below.
    const double out = buffer[static_cast<std::size_t>(index)];
    // With feedback and damp at 0.5, a store of 0, out 0.8 and x 0.2, the store becomes 0.4 and
    // the slot gets 0.4 x 0.5 + 0.5 x 0.2 = 0.3.
    store = store * d + out * (1.0 - d);
    if (!std::isfinite(store))
        store = 0.0;
    const double in = store * fb + d * x;
    buffer[static_cast<std::size_t>(index)] = std::isfinite(in) ? in : 0.0;
    ++index;
    return out;
}

void CombFilter::process() {
    const std::int32_t n = dspInfo->bufferSize;
    Sample* out = sampleOut[SignalOut];
    if (!buffer) {
        std::fill(out, out + n, Sample(0));
        return;
    }
    const Sample* x = sampleIn[SignalIn];
    const Sample* delay = sampleIn[DelayIn];
    const double fb = feedback.load(std::memory_order_relaxed);
    const double d = damp.load(std::memory_order_relaxed);
    // Blocks of fewer than 8 samples read the delay once.
    for (std::int32_t start = 0; start < n; start += comb_filter::kDelayCheckInterval) {
        takeDelay(delay[start]);
        const std::int32_t end = std::min(start + comb_filter::kDelayCheckInterval, n);
        for (std::int32_t i = start; i < end; ++i)
            out[i] = static_cast<Sample>(combOne(x[i], fb, d));
    }
}

void CombFilter::processSample() {
    if (!buffer) {
        sampleOutValues[SignalOut] = 0;
        return;
    }
    takeDelay(sampleInValues[DelayIn]);
    sampleOutValues[SignalOut] = static_cast<Sample>(
        combOne(sampleInValues[SignalIn], feedback.load(std::memory_order_relaxed), damp.load(std::memory_order_relaxed)));
}

} // namespace kestro
