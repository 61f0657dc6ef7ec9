#pragma once

#include "modules/monitors/EventMonitor.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

// A line per discrete event ("Real value 0.500000 @ 12"); plain only.
class DiscreteMonitor : public EventMonitor {
public:
    enum Inputs : std::uint32_t { EventsIn };

    // GUI thread.
    DiscreteMonitor();

    // Nothing pulls it: the clock runs it.
    void process() override {}

private:
    void formatEvents(std::uint64_t sampleTime) override;
};

#endif

} // namespace kestro
