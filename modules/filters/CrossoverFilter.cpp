/*
 * Builds two bands from allpass sections that work on half the input. Each render call picks the
 * type, brings the coefficients up to date from the frequency input, runs the matching one-sample
 * method and finally drops state that is no longer finite. The two types keep separate
 * coefficients and histories, though clearState and a fifth-order frequency change wipe the
 * histories of both.
 */
#include "modules/filters/CrossoverFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace crossover {

constexpr const char* kTypeNames[] = {"1-Pole, 1-Zero", "5th Order"};
static_assert(std::size(kTypeNames) == CrossoverFilter::TypeCount);
constexpr const char* kOutputNames[] = {"LP Output", "HP Output"};

constexpr double kPi = 3.141592653589793;
constexpr double kK = 3.23606797749979;  // 1 + sqrt(5)
constexpr std::int32_t kGroup = 8;

} // namespace crossover
} // namespace

CrossoverFilter::CrossoverFilter()
    : KitModule({.typeId = "com.kestro.CrossoverFilter", .typeName = "Crossover Filter",
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .outputNames = crossover::kOutputNames}) {
    declare(CrossoverTypeId, ChoiceDecl{.name = "Crossover Type", .choices = crossover::kTypeNames});
}

void CrossoverFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == CrossoverTypeId || id == ParamAllChanged)
        type.store(nearestChoice(value(CrossoverTypeId, 0.0), TypeCount), std::memory_order_relaxed);
}

void CrossoverFilter::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 2)
        return;
    inputs[SignalIn].name = "Sample Input";
    inputs[FrequencyIn].name = frequencyInputName("Crossover Frequency Input (Hz)", dspInfo);
}

void CrossoverFilter::clearState() {
    y1 = h1 = 0.0;
    // Frequencies are raised to at least 0.25 before they are compared, so 0 never matches and the
    // next fifth-order call computes its coefficients. A new sample rate relies on this, as the
    // comparison looks at the frequency alone.
    lastFrequency = 0.0;
    A3 = A2 = A1 = B2 = B1 = H3 = H2 = H1 = 0.0;
}

// Runs after the samples, so a NaN input can spoil the rest of its block but not the next one.
// lastFrequency stays, since the coefficients do not depend on the histories.
void CrossoverFilter::clearStateIfNotFinite() {
    if (!allFinite(y1, h1))
        y1 = h1 = 0.0;
    if (!allFinite(A3, A2, A1, B2, B1, H3, H2, H1))
        A3 = A2 = A1 = B2 = B1 = H3 = H2 = H1 = 0.0;
}

void CrossoverFilter::initDSP() { clearState(); }

void CrossoverFilter::dspInfoChanged() { initDSP(); }

void CrossoverFilter::stop() {
    clearChannels(1, PortKind::AllKinds);
    clearState();
}

void CrossoverFilter::firstOrderCoefficient(double hz) {
    const double nyquist = dspInfo->nyquist;
    if (hz >= nyquist)
        hz = nyquist - 1.0;
    double w = 2.0 * hz * dspInfo->samplePeriod;
    w = std::isnan(w) ? 0.0 : std::clamp(w, 0.0, 1.0);
    // A polynomial for tan(pi u / 2): a is about (tan(pi f T) - 1) / (tan(pi f T) + 1).
    const double u = w - 0.5;
    // At 48000 Hz, 12000 Hz gives w = 0.5, u = 0 and a = 0, a pure one-sample delay. At 0 Hz a is
    // about -0.987, so the pole stays inside the unit circle.
    a = u * (1.570796327 + u * u * (1.291928198 + 1.275082032 * u * u));
}

void CrossoverFilter::fifthOrderCoefficients(double hz) {
    const double f = hz > 0.25 ? hz : 0.25;
    if (f == lastFrequency)
        return;
    lastFrequency = f;
    const double nyquist = dspInfo->nyquist;
    const double t = std::tan(crossover::kPi * (f >= nyquist ? nyquist - 1.0 : f) * dspInfo->samplePeriod);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double K = crossover::kK;
    // At a quarter of the rate t is 1: c0, c2 and c3 vanish, c1 is near 0.528 and c4 near 0.106.
    // Below half the rate t is positive, so neither divisor falls under 2.
    const double d3 = 2 * t3 + K * t2 + K * t + 2;
    const double d2 = 2 * t2 + K * t + 2;
    c0 = (6 * t3 + K * t2 - K * t - 6) / d3;
    c1 = (6 * t3 - K * t2 - K * t + 6) / d3;
    c2 = (2 * t3 - K * t2 + K * t - 2) / d3;
    c3 = (4 * t2 - 4) / d2;
    c4 = (2 * t2 - K * t + 2) / d2;
    y1 = h1 = 0.0;
    A3 = A2 = A1 = B2 = B1 = H3 = H2 = H1 = 0.0;
}

void CrossoverFilter::firstOrderOne(double x, double& low, double& high) {
    const double h = 0.5 * x;
    // From silence with a = 0, two inputs of 1 give y = 0, then 0.5: low goes 0.5, 1 and high goes
    // 0.5, 0.
    const double y = a * (h - y1) + h1;
    y1 = y;
    h1 = h;
    low = y + h;
    high = h - y;
}

void CrossoverFilter::fifthOrderOne(double x, double& low, double& high) {
    const double h = 0.5 * x;
    // A is the third-order branch and B the second-order one, sharing the input history H1 to H3.
    // low + high is 2A, so the bands add up to the input passed through the third-order allpass,
    // not to the input itself.
    const double A = c2 * (h - A3) + c1 * (H1 - A2) + c0 * (H2 - A1) + H3;
    const double B = c4 * (h - B2) + c3 * (H1 - B1) + H2;
    // The histories shift oldest first; otherwise a newer value would overwrite one still to be
    // moved.
    A3 = A2;
    A2 = A1;
    A1 = A;
    B2 = B1;
    B1 = B;
    H3 = H2;
    H2 = H1;
    H1 = h;
    low = A + B;
    high = A - B;
}

void CrossoverFilter::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* x = sampleIn[SignalIn];
    const Sample* hz = sampleIn[FrequencyIn];
    Sample* low = sampleOut[LowOut];
    Sample* high = sampleOut[HighOut];
    double l = 0.0, h = 0.0;
    if (type.load(std::memory_order_relaxed) == FirstOrder) {
        // Blocks of fewer than 8 samples read the frequency once.
        for (std::int32_t start = 0; start < n; start += crossover::kGroup) {
            firstOrderCoefficient(hz[start]);
            const std::int32_t end = std::min(start + crossover::kGroup, n);
            for (std::int32_t i = start; i < end; ++i) {
                firstOrderOne(x[i], l, h);
                low[i] = static_cast<Sample>(l);
                high[i] = static_cast<Sample>(h);
            }
        }
    } else {
        fifthOrderCoefficients(hz[0]);
        for (std::int32_t i = 0; i < n; ++i) {
            fifthOrderOne(x[i], l, h);
            low[i] = static_cast<Sample>(l);
            high[i] = static_cast<Sample>(h);
        }
    }
    clearStateIfNotFinite();
}

void CrossoverFilter::processSample() {
    double l = 0.0, h = 0.0;
    if (type.load(std::memory_order_relaxed) == FirstOrder) {
        firstOrderCoefficient(sampleInValues[FrequencyIn]);
        firstOrderOne(sampleInValues[SignalIn], l, h);
    } else {
        fifthOrderCoefficients(sampleInValues[FrequencyIn]);
        fifthOrderOne(sampleInValues[SignalIn], l, h);
    }
    sampleOutValues[LowOut] = static_cast<Sample>(l);
    sampleOutValues[HighOut] = static_cast<Sample>(h);
    clearStateIfNotFinite();
}

} // namespace kestro
