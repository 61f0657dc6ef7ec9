#pragma once

#include "engine/module/KitModule.h"

#include <vector>

namespace kestro {

// "Time-Domain Convolver": within each block, output 0 is the full linear
// convolution of the two inputs' first halves and output 1 that of their
// second halves. Nothing carries over between blocks.
class TimeDomainConvolver : public KitModule {
public:
    // GUI thread.
    TimeDomainConvolver();
    // Processing held off: room for one block of each input.
    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;

private:
    // A cable from an output to an input of this module hands over the
    // output block itself, which the convolution clears before it is done
    // reading: the inputs are copied first.
    std::vector<Sample> inputs_;
};

} // namespace kestro
