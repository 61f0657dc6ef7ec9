#pragma once

#include "modules/routing/SelectorModule.h"

#include <cstdint>

namespace kestro {

// One of N audio inputs (or stereo pairs) to the output, chosen sample by
// sample by a 1-based index input; between two whole values the two
// neighbouring inputs are blended, Pan (cos/sin) or Linear.
class InputSelector : public SelectorModule {
public:
    explicit InputSelector(std::uint32_t count = 8, bool stereo = false);

    void updateChannelNames() override;
    void process() override;
    void processSample() override;

private:
    // Render thread: the output value(s) for one sample, from the inputs at
    // the given pointers (block form) or values (one-sample form).
    template <class Read>
    void select(double index, std::int32_t interpolation, Read&& read, double out[2]);
    void sinCos(double theta);

    double cachedAngle_;
    double cachedSine_ = 0.0;
    double cachedCosine_ = 1.0;
};

} // namespace kestro
