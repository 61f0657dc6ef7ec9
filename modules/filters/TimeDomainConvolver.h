#pragma once

#include "engine/module/KitModule.h"

namespace kestro {

// "Time-Domain Convolver": within each block, output 0 is the full linear
// convolution of the two inputs' first halves and output 1 that of their
// second halves. Nothing carries over between blocks.
class TimeDomainConvolver : public KitModule {
public:
    // GUI thread.
    TimeDomainConvolver();
    // Render thread.
    void process() override;
};

} // namespace kestro
