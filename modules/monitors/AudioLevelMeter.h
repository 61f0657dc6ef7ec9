#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// Two channels passed through unchanged, each measured into its input's
// PortMeter (level falling by half every 0.1 s, a peak held one second,
// clip, the signed peak sample), which the meter panel reads and partly
// resets on the GUI thread.
class AudioLevelMeter : public KitModule {
public:
    static constexpr std::uint32_t kChannels = 2;

    // GUI thread.
    AudioLevelMeter();

    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;

private:
    void takeBlockTiming();

    double decay_ = 1.0;         // level factor of one whole block
    double blockSeconds_ = 0.0;  // duration of one whole block
};

} // namespace kestro
