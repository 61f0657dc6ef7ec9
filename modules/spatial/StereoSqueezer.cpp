#include "modules/spatial/StereoSqueezer.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

namespace {
namespace stereo_squeezer {

// wl x l + wr x r, a weight of 0 leaving its channel out.
double weighted(double wl, double l, double wr, double r) {
    if (wr == 0.0)
        return wl * l;
    if (wl == 0.0)
        return wr * r;
    return wl * l + wr * r;
}

} // namespace stereo_squeezer
} // namespace

StereoSqueezer::StereoSqueezer()
    : KitModule({.typeId = "com.kestro.StereoSqueezer", .typeName = "Stereo Squeezer",
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode}) {
    declare(WidthId, NumberDecl{.name = "Width", .value = 1.0});
}

void StereoSqueezer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == WidthId || id == ParamAllChanged) {
        width_.store(value<double>(WidthId, 1.0), std::memory_order_relaxed);
    }
}

// Both weights come from one width, read once: a change landing between
// two stores of separate weights would give a block of the new weight of
// one channel with the old weight of the other (width 1 to 0 halving it).
StereoSqueezer::Weights StereoSqueezer::weights() const {
    const double w = width_.load(std::memory_order_relaxed);
    return {w * 0.5 + 0.5, (1.0 - w) * 0.5};
}

// A weight of exactly 0 takes nothing from its channel, so width 1 passes
// both inputs through as they are: an infinity or a NaN on one side does not
// turn the other side into NaN through 0 x inf.
void StereoSqueezer::process() {
    const auto [a, b] = weights();
    const Sample* l = sampleIn[0];
    const Sample* r = sampleIn[1];
    Sample* ol = sampleOut[0];
    Sample* orr = sampleOut[1];
    const std::int32_t n = dspInfo->bufferSize;
    if (b == 0.0) {
        for (std::int32_t i = 0; i < n; ++i) {
            ol[i] = static_cast<Sample>(a * l[i]);
            orr[i] = static_cast<Sample>(a * r[i]);
        }
        return;
    }
    if (a == 0.0) {
        for (std::int32_t i = 0; i < n; ++i) {
            ol[i] = static_cast<Sample>(b * r[i]);
            orr[i] = static_cast<Sample>(b * l[i]);
        }
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        ol[i] = static_cast<Sample>(a * l[i] + b * r[i]);
        orr[i] = static_cast<Sample>(b * l[i] + a * r[i]);
    }
}

void StereoSqueezer::processSample() {
    const auto [a, b] = weights();
    const double l = sampleInValues[0];
    const double r = sampleInValues[1];
    sampleOutValues[0] = static_cast<Sample>(stereo_squeezer::weighted(a, l, b, r));
    sampleOutValues[1] = static_cast<Sample>(stereo_squeezer::weighted(b, l, a, r));
}

} // namespace kestro
