#include "modules/maths/AudioToDiscrete.h"

#include "engine/dsp/DSPInfo.h"

#include <cmath>
#include <limits>

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace audiotodiscrete {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

constexpr const char* kChoices[AudioToDiscrete::SamplingTypeCount] = {
    "All Changes",
    "Minimum Value of Each Buffer",
    "Minimum Value of Each Buffer If Different",
    "Maximum Value of Each Buffer",
    "Maximum Value of Each Buffer If Different",
    "Average Value of Each Buffer",
    "Average Value of Each Buffer If Different",
};

// Whether v is sent after `last`: neither equal nor NaN. A NaN last value
// (an average over a NaN, then a change of type) compares with nothing, so
// the next number is sent; otherwise nothing would be sent again until the
// next start.
bool differs(double v, double last) { return v < last || v > last || (std::isnan(last) && !std::isnan(v)); }

} // namespace audiotodiscrete
} // namespace

AudioToDiscrete::AudioToDiscrete()
    : KitModule({.typeId = "com.kestro.discrete.AudioToDiscrete", .typeName = "Audio To Discrete",
                 .ports = {.sampleIn = 1, .discreteOut = 1}}),
      lastValue(audiotodiscrete::kLargest) {
    declare(SamplingTypeId, ChoiceDecl{.name = "Sampling Type", .choices = audiotodiscrete::kChoices});
}

void AudioToDiscrete::start() { lastValue = audiotodiscrete::kLargest; }

void AudioToDiscrete::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == SamplingTypeId || id == ParamAllChanged)
        samplingType.store(value<std::int32_t>(SamplingTypeId, AllChanges), std::memory_order_relaxed);
}

void AudioToDiscrete::process() {
    const std::int32_t n = dspInfo->bufferSize;
    if (n < 1 || inputs.empty() || inputs[ValueIn].connectionCount < 1)
        return;
    const Sample* x = sampleIn[ValueIn];
    const std::uint32_t size = static_cast<std::uint32_t>(n);
    switch (samplingType.load(std::memory_order_relaxed)) {
    case AllChanges: sendAllChanges(x, size); break;
    case MinimumEachBuffer: sendExtreme(x, size, false, false); break;
    case MinimumEachBufferIfDifferent: sendExtreme(x, size, false, true); break;
    case MaximumEachBuffer: sendExtreme(x, size, true, false); break;
    case MaximumEachBufferIfDifferent: sendExtreme(x, size, true, true); break;
    case AverageEachBuffer: sendAverage(x, size, false); break;
    case AverageEachBufferIfDifferent: sendAverage(x, size, true); break;
    default: break;  // an index outside the list sends nothing
    }
}

void AudioToDiscrete::sendAllChanges(const Sample* x, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(x[i]);
        if (audiotodiscrete::differs(v, lastValue)) {
            emitValue(EventsOut, i, v);
            lastValue = v;
        }
    }
}

// The signed sample of smallest (largest) magnitude, the first of equals.
// Magnitudes at or beyond the start bound never qualify; then the plain form
// sends the value last sent and the "If Different" form nothing.
void AudioToDiscrete::sendExtreme(const Sample* x, std::uint32_t n, bool largest, bool ifDifferent) {
    double best = largest ? audiotodiscrete::kSmallestNormal : audiotodiscrete::kLargest;
    double candidate = lastValue;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(x[i]);
        const double magnitude = std::fabs(v);
        if (largest ? magnitude > best : magnitude < best) {
            best = magnitude;
            candidate = v;
        }
    }
    if (ifDifferent && !audiotodiscrete::differs(candidate, lastValue))
        return;
    lastValue = candidate;
    emitValue(EventsOut, 0, candidate);
}

void AudioToDiscrete::sendAverage(const Sample* x, std::uint32_t n, bool ifDifferent) {
    double sum = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]);
    double mean = sum / static_cast<double>(n);
    if (!std::isfinite(sum)) {
        // The sum of finite samples may overflow where their mean does not:
        // summed again in shares of the mean, which stay in range. Samples
        // that are not finite still give their infinity, or NaN.
        mean = 0.0;
        for (std::uint32_t i = 0; i < n; ++i)
            mean += static_cast<double>(x[i]) / static_cast<double>(n);
    }
    if (ifDifferent && !audiotodiscrete::differs(mean, lastValue))
        return;
    lastValue = mean;
    emitValue(EventsOut, 0, mean);
}

#endif

} // namespace kestro
