#pragma once

#include "modules/routing/SelectorModule.h"

#include <cstdint>
#include <memory>

namespace kestro {

// One audio input (or stereo pair) to one of N outputs, chosen sample by
// sample by a 1-based index input; between two whole values the input is
// spread over the two neighbouring outputs, Pan (cos/sin) or Linear.
// Outputs not reached keep zeros; only outputs written since their last
// clearing are cleared again.
class OutputSelector : public SelectorModule {
public:
    explicit OutputSelector(std::uint32_t count = 8, bool stereo = false);

    void updateChannelNames() override;
    void process() override;
    void processSample() override;

private:
    // Render thread: out(port, value) for every output the index reaches.
    template <class Write>
    void spread(double index, std::int32_t interpolation, const double x[2], Write&& write);

    std::unique_ptr<std::uint8_t[]> written_;  // per output channel, render thread
    std::uint64_t nextBlockTime_ = 0;
    std::int32_t lastBlockFrames_ = 0;  // a host's blocks may be short of the block size
    bool othersWrite_ = true;  // a mode fade adds to the outputs after process()
};

} // namespace kestro
