/*
 * Sends a signal through a recirculating delay line of which only the first delayLength entries
 * are in use. setUpBuffer makes the line, takeDelay sets the length in use, and process and
 * processSample share the line, its length and the write index, so that blocks and single samples
 * can follow each other. Without a buffer both put out silence. The coefficient arrives through an
 * atomic that a block loads once.
 */
#include "modules/basic/AllpassFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kestro {

namespace {
namespace allpass_filter {

constexpr std::int32_t kDelayCheckInterval = 8;
// Input 0 keeps its default name.
constexpr const char* kInputNames[] = {nullptr, "delay time (ms) [0, 1000]"};

// What the line keeps: a NaN or infinity would circulate in it for good.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

} // namespace allpass_filter
} // namespace

AllpassFilter::AllpassFilter(std::int32_t)
    : KitModule({.typeId = "com.kestro.AllpassFilter", .typeName = "Allpass Filter",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .inputNames = allpass_filter::kInputNames}) {
    declare(CoefficientId, NumberDecl{.name = "Allpass coefficient", .value = 0.5, .unit = "%"});
}

AllpassFilter::~AllpassFilter() = default;

void AllpassFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == CoefficientId)
        // Beyond 0 to 1 (loading, OSC and links do not clamp) the line grows
        // until it overflows.
        coefficient.store(settingWithin(value(CoefficientId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
}

// The old line goes first, so a failed allocation leaves a null buffer and a length of 0, the
// state the render methods test for.
void AllpassFilter::setUpBuffer() {
    buffer.reset();
    bufferLength = 0;
    if (!dspInfo)
        return;
    samplesPerMs = dspInfo->sampleRate * 0.001;
    const auto length = static_cast<std::int32_t>(dspInfo->sampleRateInt);
    buffer.reset(new (std::nothrow) double[static_cast<std::size_t>(length)]());
    if (!buffer) {
        TraceLog::errorf("AllpassFilter: no memory for a delay of %d samples", length);
        return;
    }
    bufferLength = length;
    writeIndex = 0;
    // NaN: the first delay reading always sets the length, whatever it is.
    lastDelayInput = std::numeric_limits<double>::quiet_NaN();
    // A length of the old rate must not reach past the new buffer.
    delayLength = std::min(delayLength, bufferLength - 1);
}

void AllpassFilter::initDSP() { setUpBuffer(); }

void AllpassFilter::dspInfoChanged() { setUpBuffer(); }

// Only the contents are cleared; the write index and the delay length still fit the same buffer
// and stay.
void AllpassFilter::start() {
    if (buffer)
        std::fill(buffer.get(), buffer.get() + bufferLength, 0.0);
}

// At 48 kHz, 10.01 ms is 480.48 samples and becomes 480; 0 ms gives 2, and 2000 ms gives 47999.
void AllpassFilter::takeDelay(double ms, std::int32_t& w) {
    // A NaN delay leaves the delay unchanged; an equal one changes nothing.
    if (std::isnan(ms) || ms == lastDelayInput)
        return;
    const double n = std::trunc(ms * samplesPerMs);
    // Both limits are tested before the cast, since converting an infinite or oversized double to
    // int32 is undefined.
    if (n < 1.0)
        delayLength = 2;
    else if (n >= static_cast<double>(bufferLength))
        delayLength = bufferLength - 1;
    else
        delayLength = static_cast<std::int32_t>(n);
    // Entries beyond a shortened length keep their old samples and come back into play when the
    // delay grows.
    if (w >= delayLength)
        w = 0;
    lastDelayInput = ms;
}

void AllpassFilter::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* x = sampleIn[SignalIn];
    const Sample* delay = sampleIn[DelayIn];
    Sample* out = sampleOut[SignalOut];
    if (!buffer) {
        std::fill(out, out + n, Sample(0));
        return;
    }
    const double g = coefficient.load(std::memory_order_relaxed);
    double* line = buffer.get();
    std::int32_t w = writeIndex;
    for (std::int32_t start = 0; start < n; start += allpass_filter::kDelayCheckInterval) {
        takeDelay(delay[start], w);
        const std::int32_t end = std::min(start + allpass_filter::kDelayCheckInterval, n);
        for (std::int32_t i = start; i < end; ++i) {
            // The wrap comes before the access because the previous pass, or the previous block,
            // may have left the index equal to delayLength.
            if (w >= delayLength)
                w = 0;
            // Must be read before the slot is overwritten. With g at 0.5 and a steady delay, an
            // impulse of 1 puts out -1 at once, 1 after one delay and 0.5 after two.
            const double d = line[w];
            line[w] = allpass_filter::finiteOrZero(d * g + x[i]);
            out[i] = static_cast<Sample>(d - x[i]);
            ++w;
        }
    }
    writeIndex = w;
}

void AllpassFilter::processSample() {
    if (!buffer) {
        sampleOutValues[SignalOut] = 0;
        return;
    }
    // The member index itself is passed here, so a shortened length can move it to 0 directly.
    takeDelay(sampleInValues[DelayIn], writeIndex);
    if (writeIndex >= delayLength)
        writeIndex = 0;
    const double x = sampleInValues[SignalIn];
    const double d = buffer[static_cast<std::size_t>(writeIndex)];
    buffer[static_cast<std::size_t>(writeIndex)] =
        allpass_filter::finiteOrZero(d * coefficient.load(std::memory_order_relaxed) + x);
    sampleOutValues[SignalOut] = static_cast<Sample>(d - x);
    ++writeIndex;
}

} // namespace kestro
