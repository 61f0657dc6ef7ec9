/*
 * Spreads one stereo signal over two stereo outputs: each sample's fade value gives a pair of
 * gains, the first for outputs 0 and 1, the second for outputs 2 and 3. The block form and the
 * single-sample form compute the same thing and have to stay in step. Nothing is carried from one
 * sample to the next here, so the outputs follow a jump of the fade input at once.
 */
#include "modules/routing/BasicFrossCader.h"

#include "engine/dsp/ApplyGain.h"
#include "engine/dsp/DSPInfo.h"
#include "modules/routing/CrossfadeLaw.h"

namespace kestro {

namespace {
namespace basic_fross_cader {
constexpr const char* kInputNames[] = {nullptr, nullptr, "Fade value [0,1]"};
} // namespace basic_fross_cader
} // namespace

BasicFrossCader::BasicFrossCader()
    : FadeLawModule({.typeId = "com.kestro.BasicFaderCross", .typeName = "FaderCross",
                    .ports = {.sampleIn = 3, .sampleOut = 4}, .capabilitiesOn = CapSampleMode,
                    .inputNames = basic_fross_cader::kInputNames}) {}

void BasicFrossCader::process() {
    const std::int32_t law = law_;
    for (std::int32_t k = 0; k < dspInfo->bufferSize; ++k) {
        crossfade::Gains g;
        crossfade::fadeValueGains(law, sampleIn[FadeIn][k], true, g);
        sampleOut[0][k] = static_cast<Sample>(applyGain(g.first, sampleIn[Left][k]));
        sampleOut[1][k] = static_cast<Sample>(applyGain(g.first, sampleIn[Right][k]));
        sampleOut[2][k] = static_cast<Sample>(applyGain(g.second, sampleIn[Left][k]));
        sampleOut[3][k] = static_cast<Sample>(applyGain(g.second, sampleIn[Right][k]));
    }
}

// Reads law_ at each call, whereas process() holds one value for a block.
void BasicFrossCader::processSample() {
    crossfade::Gains g;
    crossfade::fadeValueGains(law_, sampleInValues[FadeIn], true, g);
    sampleOutValues[0] = static_cast<Sample>(applyGain(g.first, sampleInValues[Left]));
    sampleOutValues[1] = static_cast<Sample>(applyGain(g.first, sampleInValues[Right]));
    sampleOutValues[2] = static_cast<Sample>(applyGain(g.second, sampleInValues[Left]));
    sampleOutValues[3] = static_cast<Sample>(applyGain(g.second, sampleInValues[Right]));
}

} // namespace kestro
