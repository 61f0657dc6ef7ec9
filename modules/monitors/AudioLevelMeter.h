#pragma once

#include "engine/module/ChannelInfo.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// Two channels passed through unchanged, each measured into a PortMeter of
// its own (level falling by half every 0.1 s, a peak held one second, clip,
// the signed peak sample), which the meter panel reads and partly resets on
// the GUI thread. They are not the port records a monitor window reads and
// resets, so the two never take each other's blocks.
class AudioLevelMeter : public KitModule {
public:
    static constexpr std::uint32_t kChannels = 2;

    // GUI thread.
    AudioLevelMeter();

    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;

    // The panel's record of input k; null past the last channel.
    PortMeter* channelMeter(std::uint32_t k) { return k < kChannels ? &meters_[k] : nullptr; }

private:
    void takeBlockTiming();

    double decay_ = 1.0;         // level factor of one whole block
    double blockSeconds_ = 0.0;  // duration of one whole block
    PortMeter meters_[kChannels];
};

} // namespace kestro
