#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// One of N audio inputs (or stereo pairs) to the output, chosen sample by
// sample by a 1-based index input; between two whole values the two
// neighbouring inputs are blended, Pan (cos/sin) or Linear.
class InputSelector : public KitModule {
public:
    enum ParameterIds : std::int32_t { InterpolationId = 0 };
    enum Interpolation : std::int32_t { Pan = 0, Linear = 1 };

    explicit InputSelector(std::uint32_t count = 8, bool stereo = false);

    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

private:
    // Render thread: the output value(s) for one sample, from the inputs at
    // the given pointers (block form) or values (one-sample form).
    template <class Read>
    void select(double index, std::int32_t interpolation, Read&& read, double out[2]);
    void sinCos(double theta);

    const std::uint32_t count_;
    const bool stereo_;
    RelaxedAtomic<std::int32_t> interpolation_{Pan};
    double cachedAngle_;
    double cachedSine_ = 0.0;
    double cachedCosine_ = 1.0;
};

} // namespace kestro
