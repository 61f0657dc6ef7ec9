/*
 * Spreads one stereo signal over two stereo pairs, each pair scaled by its own gain from the
 * shared ramp_. The block and one-sample forms step the same ramp, so its progress carries over
 * between them.
 */
#include "modules/routing/FrossCader.h"

#include "engine/dsp/ApplyGain.h"
#include "engine/dsp/DSPInfo.h"
#include "modules/routing/CrossfadeLaw.h"

namespace kestro {

FrossCader::FrossCader()
    : RampedCrossfade({.typeId = "com.kestro.FaderCross", .typeName = "FaderCross",
                       .ports = {.sampleIn = 2, .sampleOut = 4}, .capabilitiesOn = CapSampleMode}) {}

void FrossCader::process() {
    const Sample* left = sampleIn[0];
    const Sample* right = sampleIn[1];
    Sample* const* out = sampleOut;
    ramp_.run(dspInfo->bufferSize, [&](std::int32_t k, const double* g) {
        out[0][k] = static_cast<Sample>(applyGain(g[0], left[k]));
        out[1][k] = static_cast<Sample>(applyGain(g[0], right[k]));
        // left[k] is read again here after out[0] was written: were the two one buffer, output 3
        // would carry both gains, so the outputs need buffers apart from the inputs.
        out[2][k] = static_cast<Sample>(applyGain(g[1], left[k]));
        out[3][k] = static_cast<Sample>(applyGain(g[1], right[k]));
    });
}

void FrossCader::processSample() {
    ramp_.run(1, [&](std::int32_t, const double* g) {
        sampleOutValues[0] = static_cast<Sample>(applyGain(g[0], sampleInValues[0]));
        sampleOutValues[1] = static_cast<Sample>(applyGain(g[0], sampleInValues[1]));
        sampleOutValues[2] = static_cast<Sample>(applyGain(g[1], sampleInValues[0]));
        sampleOutValues[3] = static_cast<Sample>(applyGain(g[1], sampleInValues[1]));
    });
}

} // namespace kestro
