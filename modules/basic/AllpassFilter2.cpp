#include "modules/basic/AllpassFilter2.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

// Per sample with input x and delay D: e = max(D, 1), f its integer and t
// its fraction. The line is written at writeIndex, which moves down,
// so the input of f samples ago sits at writeIndex + f. The four points
// around it are interpolated with a Catmull-Rom cubic at t; the allpass
// coefficient h = (1 - T) / (1 + T) follows the fraction q of the
// raw delay, T = q + 1, or q + 2 when that is below 0.5.

namespace kestro {

namespace {
namespace allpass_filter2 {

constexpr double kIndexRange = 4294967296.0;  // positions wrap at 2^32 before the mask

} // namespace allpass_filter2
} // namespace

AllpassFilter2::AllpassFilter2()
    : GrowingLineModule({.typeId = "com.kestro.AllpassFilter2", .typeName = "Allpass Filter 2",
                         .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                         .inputNames = kDelayInputNames},
                        "AllpassFilter2") {}

void AllpassFilter2::start() {
    delayLine.createIfNone();
    previousOutput = 0.0;
    previousInterpolated = 0.0;
}

void AllpassFilter2::stop() {
    KitModule::stop();
    delayLine.free();
}

double AllpassFilter2::filter(double x, double delay) {
    GrowingDelayLine::Line& l = *delayLine.line();
    const std::uint32_t mask = l.mask;
    double e = delay > 1.0 ? delay : 1.0;
    if (std::isinf(e))
        e = allpass_filter2::kIndexRange - 1.0;
    const double f = std::trunc(e);
    const double t = e - f;
    const double range = allpass_filter2::kIndexRange;
    const auto fIndex = static_cast<std::uint32_t>(f < range ? f : std::fmod(f, range));
    const std::uint32_t r = (l.writeIndex + fIndex) & mask;
    if (static_cast<double>(l.size) < f + 2.0)
        delayLine.askFor(f + 2.0);

    // A NaN or infinity enters as silence: the feedback below would keep it.
    l.buffer[l.writeIndex] = std::isfinite(x) ? x : 0.0;
    l.writeIndex = (l.writeIndex - 1u) & mask;
    const double u = cubicAt(l, r, t);

    // A delay that is not finite has no fraction; taking it as
    // NaN would poison the feedback for good.
    const double q = std::isfinite(delay) ? delay - std::trunc(delay) : 0.0;
    double T = q + 1.0;
    if (T < 0.5)
        T = q + 2.0;
    const double h = (1.0 - T) / (1.0 + T);

    const double y = h * u + previousInterpolated - h * previousOutput;
    // Values near the largest double in the line interpolate to an infinity
    // or NaN, which the feedback would keep long after they left the line.
    const bool finite = std::isfinite(y);
    previousInterpolated = finite ? u : 0.0;
    previousOutput = finite ? y : 0.0;
    return y;
}

void AllpassFilter2::process() {
    const Sample* x = sampleIn[SignalIn];
    const Sample* delay = sampleIn[DelayIn];
    processBlock([&](std::int32_t i) { return filter(x[i], delay[i]); });
}

void AllpassFilter2::processSample() {
    sampleOutValues[SignalOut] =
        lineReady() ? static_cast<Sample>(filter(sampleInValues[SignalIn], sampleInValues[DelayIn])) : Sample(0);
}

} // namespace kestro
