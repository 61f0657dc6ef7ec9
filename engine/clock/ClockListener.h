#pragma once

#include <cstdint>

namespace kestro {

// Called once per block on the render thread, before (preBlock true) or
// after (preBlock false) the block is processed.
class ClockListener {
public:
    virtual ~ClockListener() = default;
    virtual void clockTick(std::uint64_t sampleTime, bool preBlock) = 0;
};

} // namespace kestro
