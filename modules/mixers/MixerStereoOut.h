#pragma once

#include "modules/mixers/Mixer.h"

namespace kestro {

// The mono and stereo mixers: strips summed to a stereo pair with the
// constant-power pan law, left cos(pan), right sin(pan).
class MixerStereoOut : public Mixer {
public:
    // GUI thread. channels: 1 (mono strips) or 2 (stereo strips).
    MixerStereoOut(unsigned short strips, unsigned short channels);
    void updateChannelNames() override;
    // Render thread.
    void process() override;

protected:
    void updatePanGains(std::uint32_t strip) override;
    std::string panText(double value) override;
};

} // namespace kestro
