#include "modules/mixers/MixerStereoOut.h"

#include "engine/util/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

MixerStereoOut::MixerStereoOut(unsigned short strips, unsigned short channels)
    : Mixer(std::max<unsigned>(1, strips), std::clamp<unsigned>(channels, 1, 2), 2, 2, Switches{}, "", "") {
    const std::string count = std::to_string(strips_);
    setTypeId((channels_ == 1 ? "com.kestro.MonoMixer" : "com.kestro.StereoMixer") + count);
    typeName = (channels_ == 1 ? "Mono Mixer " : "Stereo Mixer ") + count;
}

void MixerStereoOut::updateChannelNames() {
    KitModule::updateChannelNames();
    for (std::uint32_t s = 0; s < strips_; ++s) {
        const std::string strip = "Channel Strip " + std::to_string(s + 1);
        if (channels_ == 2) {
            inputs[2 * s].name = strip + " Left";
            inputs[2 * s + 1].name = strip + " Right";
        } else {
            inputs[s].name = strip;
        }
    }
    outputs[0].name = "Mix Left";
    outputs[1].name = "Mix Right";
}

// The top of the range is hard right: pi/2, as set or as read back through
// the float cache, sends exactly nothing left, as 0 sends nothing right. The
// cosines of those two roundings of pi/2 are 6e-17 and -4e-8, not 0, which
// let an infinity or a NaN of a strip panned hard right into the left side.
void MixerStereoOut::updatePanGains(std::uint32_t strip) {
    constexpr double right = std::numbers::pi / 2.0;
    const double pan = panValue(strip);
    if (pan == right || pan == static_cast<double>(static_cast<float>(right))) {
        setPanTarget(strip, 0, 0.0);
        setPanTarget(strip, 1, 1.0);
        return;
    }
    setPanTarget(strip, 0, std::cos(pan));
    setPanTarget(strip, 1, std::sin(pan));
}

std::string MixerStereoOut::panText(double value) {
    constexpr double quarter = std::numbers::pi / 4.0;
    if (value == 0.0)
        return "Left";
    if (value >= quarter - 1e-6 && value <= quarter + 1e-6)
        return "Center";
    if (value >= std::numbers::pi / 2.0 - 1e-6)
        return "Right";
    std::string text;
    KDoubleToString(text, false, value);
    return text;
}

void MixerStereoOut::process() { processPanned(); }

} // namespace kestro
