/*
 * Picks one input, or blends two neighbours, for each sample from an index signal on the last
 * input port. Both processing forms hand select a way to read a port, and select does the same
 * arithmetic for either. Only the sine and cosine kept by sinCos pass from one sample to the next.
 */
#include "modules/routing/InputSelector.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/routing/SelectorIndex.h"
#include "modules/routing/StereoPortNames.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace kestro {

InputSelector::InputSelector(std::uint32_t count, bool stereo)
    : SelectorModule({.typeId = typeIdFor("InputSelector", count, stereo).c_str(), .typeName = "Input Selector",
                      .ports = {.sampleIn = (stereo ? 2 * count : count) + 1, .sampleOut = stereo ? 2u : 1u},
                      .capabilitiesOn = CapSampleMode},
                     count, stereo),
      cachedAngle_(std::numeric_limits<double>::max()) {}

void InputSelector::updateChannelNames() {
    KitModule::updateChannelNames();
    const std::uint32_t signals = stereo_ ? 2 * count_ : count_;
    if (stereo_)
        nameStereoPorts(inputs, "Input ", signals);
    else
        for (std::uint32_t k = 0; k < signals && k < inputs.size(); ++k)
            inputs[k].name = "Input " + std::to_string(k + 1);
    char text[64];
    std::snprintf(text, sizeof text, "Input to use [1,%u]", count_);
    if (signals < inputs.size())
        inputs[signals].name = text;
}

// A steady index, or the second channel of a stereo pair, brings the same angle again and skips
// the trigonometry; the starting value, the largest double, matches no angle select asks for.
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
        // Neighbours outside 1 .. n read as silence, so k = 8, f = 0.25 with eight inputs and
        // Linear gives 0.75 of input 8. In stereo, k = 3 and c = 1 read port 2 x 2 + 1 = 5.
        const double lower = k >= 1 && k <= n ? read(static_cast<std::uint32_t>(k - 1) * per + c) : 0.0;
        if (f == 0.0) {
            out[c] = lower;
            continue;
        }
        // Widened so that k + 1 cannot overflow at the largest 32-bit k.
        const std::int64_t next = static_cast<std::int64_t>(k) + 1;
        const double upper = next >= 1 && next <= n ? read(static_cast<std::uint32_t>(next - 1) * per + c) : 0.0;
        if (interpolation == Linear) {
            out[c] = lower + (upper - lower) * f;
        } else {
            // The squares of the two weights add up to 1: f = 0.5 takes about 0.707 of each.
            sinCos(f * selector_index::kHalfPi);
            out[c] = cachedCosine_ * lower + cachedSine_ * upper;
        }
    }
}

void InputSelector::process() {
    // Read once, so a change of mode never splits a block.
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
