#pragma once

#include "modules/mixers/Mixer.h"

namespace kestro {

// "Multi Gain": N independent gains, input i to output i through strip i's
// volume and mute; pan, solo and master exist hidden and are never read.
class MixerStraightOut : public Mixer {
public:
    // GUI thread.
    explicit MixerStraightOut(unsigned short strips);
    void updateChannelNames() override;
    void setStripName(std::int32_t index, const std::string& name) override;
    bool hasStripOutputs() override { return true; }
    // Render thread.
    void process() override;

protected:
    void updatePanGains(std::uint32_t) override {}
    std::string panText(double) override { return {}; }
};

} // namespace kestro
