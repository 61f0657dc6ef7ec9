#include "modules/oscillators/Dither.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"
#include "modules/oscillators/UniformDraw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {
namespace dither {

constexpr const char* kDepthNames[] = {"1 bit",   "2 bits",  "4 bits",  "6 bits",  "8 bits",
                                       "10 bits", "12 bits", "14 bits", "16 bits", "18 bits",
                                       "20 bits", "22 bits", "24 bits"};
static_assert(std::size(kDepthNames) == Dither::kChoiceCount);

double uniform(ModuleRandom& r) { return UniformDraw::unsignedSingle(static_cast<std::int32_t>(r.draw())); }

} // namespace dither
} // namespace

Dither::Dither()
    : KitModule({.typeId = "com.kestro.Dither", .typeName = "Dither", .ports = {.sampleIn = 1, .sampleOut = 1},
                 .capabilitiesOn = CapSampleMode}),
      current(dither::uniform(random)) {
    declare(BitDepthId, ChoiceDecl{.name = "Final Bit Depth", .choices = dither::kDepthNames, .value = 12});
    declare(NoiseShapingId, NumberDecl{.name = "Noise Shaping", .value = 0.5, .min = 0.0, .max = 1.0, .step = 0.01});
    declare(TruncateOnlyId, FlagDecl{.name = "No Dither (truncate only)"});
    for (std::int32_t k = 0; k < kChoiceCount; ++k)
        stepTable[static_cast<std::size_t>(k)] = std::ldexp(1.0, -(bitsOfChoice(k) - 1));
}

void Dither::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // A stored depth beyond the list reads as its nearest entry, not past
    // the step table.
    if (id == BitDepthId || id == ParamAllChanged)
        bitDepthChoice.store(nearestChoice(value(BitDepthId, 12.0), kChoiceCount), std::memory_order_relaxed);
    // Far beyond 0 to 1 the fed-back error outgrows the rounding, and NaN or
    // an infinity makes every output NaN.
    if (id == NoiseShapingId || id == ParamAllChanged)
        shaping.store(settingWithin(value(NoiseShapingId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
    if (id == TruncateOnlyId || id == ParamAllChanged)
        truncateOnly.store(value(TruncateOnlyId, false), std::memory_order_relaxed);
}

void Dither::seedRandom(std::uint64_t seed) {
    random.seed(seed);
    current = dither::uniform(random);
}

double Dither::reduce(double x) {
    const std::int32_t choice = bitDepthChoice.load(std::memory_order_relaxed);
    const double step = stepTable[static_cast<std::size_t>(choice)];
    const double levels = std::ldexp(1.0, bitsOfChoice(choice) - 1);
    if (truncateOnly.load(std::memory_order_relaxed))
        return std::floor(levels * x) * step;
    previous = current;
    current = dither::uniform(random);
    const double v = x + (2.0 * error1 - error2) * shaping.load(std::memory_order_relaxed);
    const double q = std::floor(((current - previous + 0.5) * (1.0 / levels) + v) * levels);
    error2 = error1;
    error1 = v - q * (1.0 / levels);
    // The error state is never reset: a NaN or infinite input would
    // otherwise be fed back into every sample after it.
    if (!std::isfinite(error1))
        error1 = 0.0;
    // Limited to [-1, 1] by comparison: (|y + 1| - |y - 1|) / 2 gives the
    // same below 2^53, but from there on y + 1 and y - 1 round, to 0.5 or 0.
    // A non-finite input still comes out as NaN.
    const double y = q * step;
    return std::isfinite(y) ? std::clamp(y, -1.0, 1.0) : std::numeric_limits<double>::quiet_NaN();
}

void Dither::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* x = sampleIn[SignalIn];
    Sample* y = sampleOut[SignalOut];
    for (std::int32_t i = 0; i < n; ++i)
        y[i] = static_cast<Sample>(reduce(x[i]));
}

void Dither::processSample() { sampleOutValues[SignalOut] = static_cast<Sample>(reduce(sampleInValues[SignalIn])); }

} // namespace kestro
