#include "modules/routing/InputSelector.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/routing/SelectorIndex.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace kestro {

namespace {
namespace input_selector {

constexpr const char* kInterpolations[] = {"Pan", "Linear"};

std::string typeIdFor(std::uint32_t count, bool stereo) {
    if (!stereo && count == 8)
        return "com.kestro.InputSelector";
    char text[64];
    std::snprintf(text, sizeof text, stereo ? "com.kestro.InputSelectorS_%u" : "com.kestro.InputSelector_%u", count);
    return text;
}

} // namespace input_selector
} // namespace

InputSelector::InputSelector(std::uint32_t count, bool stereo)
    : KitModule({.typeId = input_selector::typeIdFor(count, stereo).c_str(), .typeName = "Input Selector",
                 .ports = {.sampleIn = (stereo ? 2 * count : count) + 1, .sampleOut = stereo ? 2u : 1u},
                 .capabilitiesOn = CapSampleMode}),
      count_(count), stereo_(stereo), cachedAngle_(std::numeric_limits<double>::max()) {
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = input_selector::kInterpolations});
}

void InputSelector::updateChannelNames() {
    KitModule::updateChannelNames();
    const std::uint32_t signals = stereo_ ? 2 * count_ : count_;
    for (std::uint32_t k = 0; k < signals && k < inputs.size(); ++k) {
        char text[64];
        if (stereo_)
            std::snprintf(text, sizeof text, "%s%u %s", "Input ", k / 2 + 1, k % 2 ? "Right" : "Left");
        else
            std::snprintf(text, sizeof text, "%s%u", "Input ", k + 1);
        inputs[k].name = text;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Input to use [1,%u]", count_);
    if (signals < inputs.size())
        inputs[signals].name = text;
}

void InputSelector::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == InterpolationId || id == ParamAllChanged)
        interpolation_ = value<std::int32_t>(InterpolationId, Pan);
}

void InputSelector::sinCos(double theta) {
    if (theta == cachedAngle_)
        return;
    cachedAngle_ = theta;
    cachedSine_ = std::sin(theta);
    cachedCosine_ = std::cos(theta);
}

template <class Read>
void InputSelector::select(double index, std::int32_t interpolation, Read&& read, double out[2]) {
    out[0] = out[1] = 0.0;
    std::int32_t k = 0;
    double f = 0.0;
    if (!selector_index::decompose(index, k, f))
        return;
    const std::uint32_t per = stereo_ ? 2 : 1;
    const auto n = static_cast<std::int64_t>(count_);
    for (std::uint32_t c = 0; c < per; ++c) {
        const double lower = k >= 1 && k <= n ? read(static_cast<std::uint32_t>(k - 1) * per + c) : 0.0;
        if (f == 0.0) {
            out[c] = lower;
            continue;
        }
        const std::int64_t next = static_cast<std::int64_t>(k) + 1;
        const double upper = next >= 1 && next <= n ? read(static_cast<std::uint32_t>(next - 1) * per + c) : 0.0;
        if (interpolation == Linear) {
            out[c] = lower + (upper - lower) * f;
        } else {
            sinCos(f * selector_index::kHalfPi);
            out[c] = cachedCosine_ * lower + cachedSine_ * upper;
        }
    }
}

void InputSelector::process() {
    const std::int32_t interpolation = interpolation_;
    const std::uint32_t per = stereo_ ? 2 : 1;
    const Sample* index = sampleIn[per * count_];
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        double out[2];
        select(index[i], interpolation, [&](std::uint32_t port) { return static_cast<double>(sampleIn[port][i]); },
               out);
        for (std::uint32_t c = 0; c < per; ++c)
            sampleOut[c][i] = static_cast<Sample>(out[c]);
    }
}

void InputSelector::processSample() {
    const std::uint32_t per = stereo_ ? 2 : 1;
    double out[2];
    select(sampleInValues[per * count_], interpolation_,
           [&](std::uint32_t port) { return static_cast<double>(sampleInValues[port]); }, out);
    for (std::uint32_t c = 0; c < per; ++c)
        sampleOutValues[c] = static_cast<Sample>(out[c]);
}

} // namespace kestro
