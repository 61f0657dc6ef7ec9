/*
 * Coarsens a two-channel signal in time and in level. parameterChanged turns two settings into a
 * hold count, a step count and a step size, which process loads once per block. A single counter
 * decides when both channels capture a new quantised pair; until then the last pair is repeated.
 * Counter and pair outlive the call, so a hold runs on across block boundaries.
 */
#include "modules/filters/Deconcrisseur.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cmath>

namespace kestro {

Deconcrisseur::Deconcrisseur()
    : KitModule({.typeId = "com.kestro.Deconcrisseur", .typeName = "Deconcrisseur",
                 .ports = {.sampleIn = 2, .sampleOut = 2}}) {
    declare(SampleRateId, NumberDecl{.name = "Sample Rate", .value = 1.0});
    declare(BitDepthId, NumberDecl{.name = "Bit Depth", .value = 1.0});
}

namespace {

// A stored value kept in 0 to 1; NaN, which clamping passes through, is 0.
double unitRange(double v) { return v > 0.0 ? std::min(v, 1.0) : 0.0; }

} // namespace

void Deconcrisseur::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Stored values are not clamped by loading: keep both in 0 to 1 so the
    // hold count and the step count stay in their ranges.
    if (id == SampleRateId || id == ParamAllChanged) {
        const double v = unitRange(value<double>(SampleRateId, 1.0));
        // A setting of 1 gives 0, a fresh sample every time; 0.5 gives 50, so each captured sample
        // is put out 51 times.
        hold_.store(static_cast<std::int32_t>((1.0 - v) * 100.0), std::memory_order_relaxed);
    }
    if (id == BitDepthId || id == ParamAllChanged) {
        const double v = unitRange(value<double>(BitDepthId, 1.0));
        // Truncation makes e a whole number from 0 to 10, so q is a power of two from 1 to 1024:
        // 0.55 gives e = 5 and 32 steps.
        const auto e = static_cast<std::int32_t>(10.0 * v);
        std::int32_t q = static_cast<std::int32_t>(std::pow(2.0, e));
        if (q == 0)
            q = 1;
        steps_.store(q, std::memory_order_relaxed);
        stepSize_.store(1.0f / static_cast<float>(q), std::memory_order_relaxed);
    }
}

double Deconcrisseur::quantise(double x, std::int32_t q, float stepSize) {
    // With q = 32, an x of 0.3 becomes 9.6 + 0.5 = 10.1, then 10, and comes back as 10 / 32 =
    // 0.3125.
    return static_cast<double>(saturatedInt32(q * x + 0.5)) * static_cast<double>(stepSize);
}

void Deconcrisseur::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t hold = hold_.load(std::memory_order_relaxed);
    const std::int32_t q = steps_.load(std::memory_order_relaxed);
    const float s = stepSize_.load(std::memory_order_relaxed);
    const Sample* in[2] = {sampleIn[0], sampleIn[1]};
    Sample* out[2] = {sampleOut[0], sampleOut[1]};
    for (std::int32_t i = 0; i < n; ++i) {
        if (counter_ < hold) {
            ++counter_;
        } else {
            held_[0] = quantise(in[0][i], q, s);
            held_[1] = quantise(in[1][i], q, s);
            counter_ = 0;
        }
        out[0][i] = static_cast<Sample>(held_[0]);
        out[1][i] = static_cast<Sample>(held_[1]);
    }
}

} // namespace kestro
