#pragma once

#include "modules/mixers/Mixer.h"

namespace kestro {

// The ITU surround mixer: mono strips to five speakers (Ls, Lf, C, Rf, Rs);
// a strip's pan p is the azimuth (pi - 4p) radians, positive to the left,
// and the surround law gives its five gains.
class MixerITUOut : public Mixer {
public:
    // GUI thread.
    MixerITUOut(unsigned short strips, unsigned short channels = 1);
    void updateChannelNames() override;
    // Render thread.
    void process() override;

protected:
    void updatePanGains(std::uint32_t strip) override;
    std::string panText(double value) override;
};

} // namespace kestro
