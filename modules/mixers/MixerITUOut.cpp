/*
 * Pans mono strips over five speakers. It supplies the pan law, the angle text and the port names,
 * while the base mixer does the caching, ramping and summing; updatePanGains only stores targets
 * that the next ramp reads.
 */
#include "modules/mixers/MixerITUOut.h"

#include "engine/util/StringUtils.h"
#include "modules/spatial/SurroundLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

namespace {
namespace itu_mixer {

constexpr const char* kOutputNames[] = {"Mix Ls", "Mix Lf", "Mix C", "Mix Rf", "Mix Rs"};

} // namespace itu_mixer
} // namespace

// Only mono strips exist in the catalogue; the channel count is kept for
// the constructor's shape.
MixerITUOut::MixerITUOut(unsigned short strips, unsigned short)
    : Mixer(std::max<unsigned>(1, strips), 1, 5, 5, Switches{}, "", "") {
    // Uses strips_ and not the argument, so a request for 0 strips is named after the one strip
    // built.
    const std::string count = std::to_string(strips_);
    setTypeId("com.kestro.MonoITUMixer" + count);
    typeName = "Mono ITU Mixer " + count;
}

void MixerITUOut::updateChannelNames() {
    KitModule::updateChannelNames();
    for (std::uint32_t s = 0; s < strips_; ++s)
        inputs[s].name = "Channel Strip " + std::to_string(s + 1);
    for (std::uint32_t k = 0; k < 5; ++k)
        outputs[k].name = itu_mixer::kOutputNames[k];
}

void MixerITUOut::updatePanGains(std::uint32_t strip) {
    // The middle setting pi/4 gives 0, straight ahead; both ends of the range, -pi and pi, meet
    // behind the listener.
    const double theta = 4.0 * panValue(strip) - std::numbers::pi;
    std::array<double, 4> c{}, s{};
    for (std::size_t k = 0; k < 4; ++k) {
        c[k] = std::cos(static_cast<double>(k + 1) * theta);
        s[k] = std::sin(static_cast<double>(k + 1) * theta);
    }
    const std::array<double, 5> gains = surroundGains(c, s);
    for (std::uint32_t k = 0; k < 5; ++k)
        setPanTarget(strip, k, gains[k]);
}

std::string MixerITUOut::panText(double value) {
    std::string text;
    // In degrees, pan 0 reads 180, pi/4 reads 0 and pi/2 reads -180.
    KDoubleToString(text, false, (std::numbers::pi - 4.0 * value) * 180.0 / std::numbers::pi);
    return text;
}

void MixerITUOut::process() { processPanned(); }

} // namespace kestro
