/*
 * Thins each magnitude frame to evenly spaced bins and interpolates between them. derive() turns
 * the stretch into a count of kept bins and a whole-number step, whenever the parameter or the
 * context changes. process() loads both, checks that they fit the current frame, and then draws
 * the segments.
 */
#include "modules/spectral/MagnitudeStretcher.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

MagnitudeStretcher::MagnitudeStretcher()
    : KitModule({.typeId = "com.kestro.MagnitudeStretcher", .typeName = "Magnitude Stretcher",
                 .ports = {.magnitudeIn = 1, .magnitudeOut = 1}}) {
    declare(StretchId, NumberDecl{.name = "Stretch", .value = 1.0, .unit = "x", .flagB = true});
}

void MagnitudeStretcher::derive() {
    if (!dspInfo)
        return;
    const std::int64_t bins = dspInfo->numBins;
    // A stretch outside 0 .. 1 (a layout or OSC may hold one) or NaN would
    // reach past the frame: held to the range.
    double stretch = value<double>(StretchId, 1.0);
    // NaN fails the comparison and becomes 0, which the step below turns into one kept bin.
    stretch = stretch > 0.0 ? std::min(stretch, 1.0) : 0.0;
    std::int32_t used = static_cast<std::int32_t>(std::trunc(static_cast<double>(bins) * stretch));
    if (used == 0)
        used = 1;
    // With 512 bins and a stretch of 0.3, 153 bins are used and the step is 3, so the lines cover
    // 459 bins and the remaining 53 are copied.
    binStep_.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(bins) / static_cast<std::uint32_t>(used)),
                   std::memory_order_relaxed);
    // The two values are stored separately, so process() can read one new and one old. Its product
    // test keeps such a pair inside the frame.
    usedBins_.store(used, std::memory_order_relaxed);
}

void MagnitudeStretcher::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == StretchId || id == ParamAllChanged)
        derive();
}

void MagnitudeStretcher::dspInfoChanged() {
    KitModule::dspInfoChanged();
    derive();
}

void MagnitudeStretcher::process() {
    const std::int32_t used = usedBins_.load(std::memory_order_relaxed);
    const std::int32_t step = binStep_.load(std::memory_order_relaxed);
    const std::int32_t bins = static_cast<std::int32_t>(dspInfo->numBins);
    // Values from before a change of context could reach past the frame.
    if (used <= 0 || step <= 0 || static_cast<std::int64_t>(used) * step > bins)
        return;
    const float inverse = 1.0f / static_cast<float>(step);
    for (std::int32_t f = 0; f < dspInfo->framesPerBuffer; ++f) {
        const float* in = magnitudeIn[0][f];
        float* out = magnitudeOut[0][f];
        for (std::int32_t j = 0; j < used; ++j) {
            const float a = in[j * step];
            // The last kept bin may have no successor in the frame, so its line aims at the top
            // bin instead.
            const float b = (j + 1) * step >= bins ? in[bins - 1] : in[(j + 1) * step];
            const float slope = (b - a) * inverse;
            // Stops before the next kept bin, which starts its own line with its exact input
            // value.
            for (std::int32_t k = 0; k < step; ++k)
                out[j * step + k] = a + static_cast<float>(k) * slope;
        }
        // The bins a whole number of steps does not reach.
        std::copy(in + used * step, in + bins, out + used * step);
    }
}

} // namespace kestro
