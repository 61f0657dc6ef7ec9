/*
 * Zeroes bins whose value lies outside a band, with the band's edges taken from two parameters.
 * parameterChanged() and adaptToNyquist() store the wanted bounds in the atomics new1_ and new2_;
 * process() reads them once per block and moves them into bound1_ and bound2_ only after the last
 * frame. A bound change therefore takes full effect one block later.
 */
#include "modules/spectral/SpectralGate.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace spectral_gate {

constexpr double kFrequencyMax = 96000.0;

// Sorting the bounds makes their order irrelevant. A NaN value fails both comparisons, so it
// counts as outside and becomes 0.
bool inside(float v, float a, float b) {
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    return low <= v && v <= high;
}

} // namespace spectral_gate
} // namespace

SpectralGate::SpectralGate(SpectralPlane plane, const char* typeId, const char* typeName)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = planePorts(plane, 1, 1)}), plane_(plane) {
    const bool frequency = plane == SpectralPlane::Frequency;
    // The full range is the starting band. For frequency it is provisional until adaptToNyquist()
    // knows the sample rate.
    const double top = frequency ? spectral_gate::kFrequencyMax : 1.0;
    const char* unit = frequency ? "Hz" : "";
    declare(Bound1Id, NumberDecl{.name = "Bound 1", .value = 0.0, .min = 0.0, .max = top, .step = 0.01,
                                 .unit = unit, .precision = 3});
    declare(Bound2Id, NumberDecl{.name = "Bound 2", .value = top, .min = 0.0, .max = top, .step = 0.01,
                                 .unit = unit, .precision = 3});
}

// At 48000 Hz both maxima become 24000, and a "Bound 2" still at 96000 is pulled down to 24000.
// The magnitude gate returns early, as its range does not depend on the sample rate.
void SpectralGate::adaptToNyquist() {
    if (plane_ != SpectralPlane::Frequency || !dspInfo)
        return;
    const double nyquist = dspInfo->sampleRate * 0.5;
    Parameter* bound1 = getParameter(Bound1Id);
    Parameter* bound2 = getParameter(Bound2Id);
    if (!bound1 || !bound2)
        return;
    bound1->setMax(nyquist);
    bound2->setMax(nyquist);
    char text[64];
    std::snprintf(text, sizeof text, "%f", nyquist);
    bound2->setDefaultText(text);
    // "Bound 1" keeps a value above: the band is the same either way round.
    if (value<double>(Bound2Id, 0.0) > nyquist)
        setParameter(bound2, nyquist);
    // Read last, so the render thread gets "Bound 2" after the clamp.
    readBounds();
}

void SpectralGate::initDSP() {
    KitModule::initDSP();
    adaptToNyquist();
}

void SpectralGate::dspInfoChanged() {
    KitModule::dspInfoChanged();
    adaptToNyquist();
}

void SpectralGate::readBounds() {
    new1_.store(value<double>(Bound1Id, 0.0), std::memory_order_relaxed);
    new2_.store(value<double>(Bound2Id, 0.0), std::memory_order_relaxed);
}

void SpectralGate::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == Bound1Id || id == Bound2Id || id == ParamAllChanged)
        readBounds();
}

// Bin j is tested against bound + j * step. Going from 0 to 1000 over 4 bins, the bins see 0, 250,
// 500 and 750; the new bound itself is reached only in the next block.
void SpectralGate::glideFrame(const float* in, float* out, float step1, float step2) const {
    float current1 = bound1_;
    float current2 = bound2_;
    for (std::uint32_t j = 0; j < dspInfo->numBins; ++j) {
        out[j] = spectral_gate::inside(in[j], current1, current2) ? in[j] : 0.0f;
        current1 += step1;
        current2 += step2;
    }
}

void SpectralGate::process() {
    const bool frequency = plane_ == SpectralPlane::Frequency;
    float** in = frequency ? frequencyIn[0] : magnitudeIn[0];
    float** out = frequency ? frequencyOut[0] : magnitudeOut[0];
    const double new1 = new1_.load(std::memory_order_relaxed);
    const double new2 = new2_.load(std::memory_order_relaxed);
    const std::uint32_t bins = dspInfo->numBins;
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i) {
        if (frequency) {
            // Each frame of the block repeats the same glide, because bound1_ and bound2_ do not
            // move until all frames are done. With unchanged parameters both steps are 0.
            const float step1 = static_cast<float>((new1 - bound1_) / bins);
            const float step2 = static_cast<float>((new2 - bound2_) / bins);
            glideFrame(in[i], out[i], step1, step2);
        } else {
            for (std::uint32_t j = 0; j < bins; ++j)
                out[i][j] = spectral_gate::inside(in[i][j], bound1_, bound2_) ? in[i][j] : 0.0f;
        }
    }
    // Must stay behind the frame loop: updated earlier, the bounds would leave no glide and the
    // magnitude gate would lose its one-block delay.
    bound1_ = static_cast<float>(new1);
    bound2_ = static_cast<float>(new2);
}

} // namespace kestro
