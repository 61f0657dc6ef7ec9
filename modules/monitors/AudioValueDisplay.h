#pragma once

#include "modules/monitors/LatestValue.h"
#include "modules/monitors/ValueDisplay.h"

#include <cfloat>

namespace kestro {

// The first sample of each block of its audio input, written as its name.
class AudioValueDisplay : public ValueDisplay {
public:
    enum Inputs : std::uint32_t { ValueIn };
    enum Outputs : std::uint32_t { ValueOut };

    // GUI thread. terminal 1: no output; else pass-through.
    explicit AudioValueDisplay(int terminal = 0);

private:
    void show() override;
    bool takeName(std::string& name) override;

    double shown_ = DBL_MAX;  // render thread
    LatestValue<double> latest_;
};

} // namespace kestro
