#include "modules/spatial/StereoSqueezer.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

StereoSqueezer::StereoSqueezer()
    : KitModule({.typeId = "com.kestro.StereoSqueezer", .typeName = "Stereo Squeezer",
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode}) {
    declare(WidthId, NumberDecl{.name = "Width", .value = 1.0});
}

void StereoSqueezer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == WidthId || id == ParamAllChanged) {
        const double w = value<double>(WidthId, 1.0);
        own_.store(w * 0.5 + 0.5, std::memory_order_relaxed);
        other_.store((1.0 - w) * 0.5, std::memory_order_relaxed);
    }
}

void StereoSqueezer::process() {
    const double a = own_.load(std::memory_order_relaxed);
    const double b = other_.load(std::memory_order_relaxed);
    const Sample* l = sampleIn[0];
    const Sample* r = sampleIn[1];
    Sample* ol = sampleOut[0];
    Sample* orr = sampleOut[1];
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        ol[i] = static_cast<Sample>(a * l[i] + b * r[i]);
        orr[i] = static_cast<Sample>(b * l[i] + a * r[i]);
    }
}

void StereoSqueezer::processSample() {
    const double a = own_.load(std::memory_order_relaxed);
    const double b = other_.load(std::memory_order_relaxed);
    const double l = sampleInValues[0];
    const double r = sampleInValues[1];
    sampleOutValues[0] = static_cast<Sample>(a * l + b * r);
    sampleOutValues[1] = static_cast<Sample>(b * l + a * r);
}

} // namespace kestro
