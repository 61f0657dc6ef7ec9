#include "modules/filters/BasicFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {
namespace basic_filter {

constexpr const char* kTypeNames[] = {"One-Pole HP",           "One-Pole LP",
                                      "One-Zero HP",           "One-Zero LP",
                                      "One-Pole, One-Zero HP", "One-Pole, One-Zero LP"};
static_assert(std::size(kTypeNames) == BasicFilter::TypeCount);

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// Below 0 Hz the pole leaves the unit circle: NaN reads as 0 too.
double notNegative(double hz) { return hz > 0.0 ? hz : 0.0; }

// The one-zero coefficient k - sqrt(k^2 - 1). At exactly a quarter of the
// rate k is 1, but the cosine of the rounded angle can leave it a hair
// below 1, where the root would be NaN.
double zeroFor(double k) { return k - std::sqrt(std::max(k * k - 1.0, 0.0)); }

} // namespace basic_filter
} // namespace

BasicFilter::BasicFilter()
    : KitModule({.typeId = "com.kestro.BasicFilter", .typeName = "Basic Filter",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode}) {
    declare(TypeId, ChoiceDecl{.name = "Type", .choices = basic_filter::kTypeNames});
}

void BasicFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != TypeId && id != ParamAllChanged)
        return;
    type.store(nearestChoice(value(TypeId, 0.0), TypeCount), std::memory_order_relaxed);
    clearRequested.store(true, std::memory_order_release);
}

void BasicFilter::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 2)
        return;
    inputs[SignalIn].name = "Sample Input";
    inputs[FrequencyIn].name = frequencyInputName("Frequency Input (Hz)", dspInfo);
}

void BasicFilter::start() {
    y1 = x1 = 0.0;
    // A NaN never equals a frequency: the first block computes afresh.
    lastHz = std::numeric_limits<double>::quiet_NaN();
}

std::int32_t BasicFilter::takeType() {
    if (clearRequested.exchange(false, std::memory_order_acquire)) {
        y1 = x1 = 0.0;
        lastHz = std::numeric_limits<double>::quiet_NaN();
    }
    return type.load(std::memory_order_relaxed);
}

void BasicFilter::clearStateIfNotFinite() {
    if (!allFinite(y1, x1))
        y1 = x1 = 0.0;
}

double BasicFilter::poleZeroCoefficient(double hz) {
    hz = basic_filter::notNegative(hz);
    // At half the rate the tangent is infinite, beyond it negative, and at
    // three quarters of the rate 1 + m is 0: stay one hertz below.
    if (hz >= dspInfo->nyquist)
        hz = dspInfo->nyquist - 1.0;
    // Keyed by the period too: a rate change (a DSP adapter's new multiplier)
    // comes without a start.
    if (hz != lastHz || dspInfo->samplePeriod != lastPeriod) {
        const double m = std::tan(basic_filter::kPi * hz * dspInfo->samplePeriod);
        lastA = (1.0 - m) / (1.0 + m);
        lastHz = hz;
        lastPeriod = dspInfo->samplePeriod;
    }
    return lastA;
}

double BasicFilter::filterOne(std::int32_t t, double x, double hz, bool blockForm) {
    if (std::isnan(hz))
        hz = 0.0;
    const double T = dspInfo->samplePeriod;
    const double quarter = dspInfo->sampleRate * 0.25;
    double y = 0.0;
    switch (t) {
    case OnePoleHP:
    case OnePoleLP: {
        const double p = std::exp(-basic_filter::kTwoPi * basic_filter::notNegative(hz) * T);
        const double lp = (1.0 - p) * x + p * y1;
        y1 = lp;
        y = t == OnePoleLP ? lp : x - lp;
        break;
    }
    case OneZeroHP: {
        if (hz < 0.0)
            hz = 0.0;
        else if (hz > quarter)
            hz = quarter - 0.001;
        const double k = 2.0 * std::cos(basic_filter::kTwoPi * hz * T) + 1.0;
        const double a = basic_filter::zeroFor(k);
        y = x / (1.0 + a) - a * x1 / (1.0 + a);
        x1 = x;
        break;
    }
    case OneZeroLP: {
        if (blockForm && hz < quarter)
            hz = quarter + 0.001;
        double w = basic_filter::kTwoPi * hz * T;
        if (!blockForm && w <= basic_filter::kHalfPi)
            w = basic_filter::kHalfPi + 0.001;
        if (w >= basic_filter::kPi)
            w = basic_filter::kPi - 0.001;
        const double k = 1.0 - 2.0 * std::cos(w);
        const double a = basic_filter::zeroFor(k);
        y = x / (1.0 + a) + a * x1 / (1.0 + a);
        x1 = x;
        break;
    }
    case PoleZeroHP: {
        const double a = poleZeroCoefficient(hz);
        y = (x - x1) * 0.5 * (1.0 + a) + a * y1;
        x1 = x;
        y1 = y;
        break;
    }
    default: {
        const double a = poleZeroCoefficient(hz);
        y = (x + x1) * 0.5 * (1.0 - a) + a * y1;
        x1 = x;
        y1 = y;
        break;
    }
    }
    return y;
}

void BasicFilter::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t t = takeType();
    const Sample* x = sampleIn[SignalIn];
    const Sample* hz = sampleIn[FrequencyIn];
    Sample* out = sampleOut[SignalOut];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(filterOne(t, x[i], hz[i], true));
    clearStateIfNotFinite();
}

void BasicFilter::processSample() {
    const std::int32_t t = takeType();
    sampleOutValues[SignalOut] =
        static_cast<Sample>(filterOne(t, sampleInValues[SignalIn], sampleInValues[FrequencyIn], false));
    clearStateIfNotFinite();
}

} // namespace kestro
