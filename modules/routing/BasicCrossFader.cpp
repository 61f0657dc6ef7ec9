/*
 * Mixes two stereo signals into one stereo output, weighting each pair by a gain derived from the
 * fade input at that same sample. process() runs a whole block and processSample() a single sample
 * with the same arithmetic, so the two must be changed together. The constructor registers the
 * ports, and the law in use comes from the base class.
 */
#include "modules/routing/BasicCrossFader.h"

#include "engine/dsp/ApplyGain.h"
#include "engine/dsp/DSPInfo.h"
#include "modules/routing/CrossfadeLaw.h"

namespace kestro {

namespace {
namespace basic_cross_fader {
// The order follows the Inputs enum, because process() indexes the ports by it.
constexpr const char* kInputNames[] = {"Left Signal L", "Left Signal R", "Right Signal L", "Right Signal R",
                                       "Fade value [0,1]"};
} // namespace basic_cross_fader
} // namespace

BasicCrossFader::BasicCrossFader()
    : FadeLawModule({.typeId = "com.kestro.BasicCrossFader", .typeName = "CrossFader",
                    .ports = {.sampleIn = 5, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                    .inputNames = basic_cross_fader::kInputNames}) {}

void BasicCrossFader::process() {
    // Read once, so one law holds for the whole block even if law_ changes meanwhile.
    const std::int32_t law = law_;
    const Sample* const* in = sampleIn;
    for (std::int32_t k = 0; k < dspInfo->bufferSize; ++k) {
        crossfade::Gains g;
        crossfade::fadeValueGains(law, in[FadeIn][k], false, g);
        sampleOut[0][k] = static_cast<Sample>(applyGain(g.first, in[FirstLeft][k]) +
                                              applyGain(g.second, in[SecondLeft][k]));
        sampleOut[1][k] = static_cast<Sample>(applyGain(g.first, in[FirstRight][k]) +
                                              applyGain(g.second, in[SecondRight][k]));
    }
}

void BasicCrossFader::processSample() {
    crossfade::Gains g;
    crossfade::fadeValueGains(law_, sampleInValues[FadeIn], false, g);
    const Sample* in = sampleInValues;
    sampleOutValues[0] = static_cast<Sample>(applyGain(g.first, in[FirstLeft]) +
                                             applyGain(g.second, in[SecondLeft]));
    sampleOutValues[1] = static_cast<Sample>(applyGain(g.first, in[FirstRight]) +
                                             applyGain(g.second, in[SecondRight]));
}

} // namespace kestro
