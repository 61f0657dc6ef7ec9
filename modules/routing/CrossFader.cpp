#include "modules/routing/CrossFader.h"

#include "engine/dsp/ApplyGain.h"
#include "engine/dsp/DSPInfo.h"
#include "modules/routing/CrossfadeLaw.h"

namespace kestro {

CrossFader::CrossFader()
    : RampedCrossfade({.typeId = "com.kestro.CrossFader", .typeName = "CrossFader",
                       .ports = {.sampleIn = 4, .sampleOut = 2}, .capabilitiesOn = CapSampleMode}) {}

void CrossFader::process() {
    const Sample* const* in = sampleIn;
    Sample* left = sampleOut[0];
    Sample* right = sampleOut[1];
    ramp_.run(dspInfo->bufferSize, [&](std::int32_t k, const double* g) {
        left[k] = static_cast<Sample>(applyGain(g[0], in[0][k]) + applyGain(g[1], in[2][k]));
        right[k] = static_cast<Sample>(applyGain(g[0], in[1][k]) + applyGain(g[1], in[3][k]));
    });
}

void CrossFader::processSample() {
    ramp_.run(1, [&](std::int32_t, const double* g) {
        sampleOutValues[0] = static_cast<Sample>(applyGain(g[0], sampleInValues[0]) +
                                                 applyGain(g[1], sampleInValues[2]));
        sampleOutValues[1] = static_cast<Sample>(applyGain(g[0], sampleInValues[1]) +
                                                 applyGain(g[1], sampleInValues[3]));
    });
}

} // namespace kestro
