#pragma once

#include "modules/monitors/LatestValue.h"
#include "modules/monitors/ValueDisplay.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

// The value of the latest real-valued discrete event written as its name.
class DiscreteValueDisplay : public ValueDisplay {
public:
    enum Inputs : std::uint32_t { EventsIn };
    enum Outputs : std::uint32_t { EventsOut };

    // GUI thread. terminal 1: no output; else pass-through.
    explicit DiscreteValueDisplay(int terminal = 0);

private:
    void show() override;
    bool takeName(std::string& name) override;

    double shown_ = 0.0;  // render thread
    LatestValue<double> latest_;
};

#endif

} // namespace kestro
