/*
 * Redraws each frequency frame as straight segments between evenly spaced anchor bins. The anchor
 * count is a number of bins, so it is derived again when either the parameter or the context
 * changes. process() loads it once per block and applies it to each frame.
 */
#include "modules/spectral/FrequencyStretcher.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

FrequencyStretcher::FrequencyStretcher()
    : KitModule({.typeId = "com.kestro.FrequencyStretcher", .typeName = "Frequency Stretcher",
                 .ports = {.frequencyIn = 1, .frequencyOut = 1}}) {
    declare(StretchId, NumberDecl{.name = "Stretch", .value = 1.0, .min = 0.0, .max = 1.0, .step = 0.01,
                                  .unit = "x", .precision = 3});
}

void FrequencyStretcher::readAnchors() {
    if (!dspInfo)
        return;
    // 1 .. M whatever a layout stored: more anchors than bins would write
    // past the frame. NaN gives one anchor.
    const double bins = dspInfo->numBins;
    const double anchors = std::trunc(bins * value<double>(StretchId, 1.0));
    // The limit is applied before the cast, so a huge stored value cannot overflow the integer.
    // With 512 bins, a stretch of 0.25 gives 128 anchors.
    anchors_.store(anchors >= 1.0 ? static_cast<std::int32_t>(std::min(anchors, bins)) : 1,
                   std::memory_order_relaxed);
}

void FrequencyStretcher::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == StretchId || id == ParamAllChanged)
        readAnchors();
}

void FrequencyStretcher::dspInfoChanged() {
    KitModule::dspInfoChanged();
    readAnchors();
}

// Needs at least one anchor, and separate buffers, since a segment can write the bin where the
// next one starts reading.
void FrequencyStretcher::stretchFrame(std::int32_t anchors, const float* in, float* out, std::uint32_t bins) {
    const std::int64_t m = bins;
    // The spacing may be fractional: 8 bins and 3 anchors give 2.67, so the segments start at bins
    // 0, 2 and 5.
    const float step = std::max(1.0f, static_cast<float>(bins) / static_cast<float>(anchors));
    const float inverse = 1.0f / step;
    for (std::int32_t d = 0; d < anchors; ++d) {
        const std::int64_t i0 = static_cast<std::int64_t>(static_cast<float>(d) * step);
        if (i0 >= m)
            break;
        // The last segment's end falls outside the frame, so it aims at the top bin: in that
        // example 8 becomes 7.
        std::int64_t i1 = static_cast<std::int64_t>(static_cast<float>(d + 1) * step);
        if (i1 >= m)
            i1 = m - 1;
        const float e = in[i0];
        const float slope = (in[i1] - e) * inverse;
        for (std::int64_t q = 0; static_cast<float>(q) < step && i0 + q < m; ++q)
            out[i0 + q] = e + slope * static_cast<float>(q);
    }
}

void FrequencyStretcher::process() {
    const std::int32_t anchors = anchors_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i)
        stretchFrame(anchors, frequencyIn[0][i], frequencyOut[0][i], dspInfo->numBins);
}

} // namespace kestro
