#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// A two-dimensional controller: outputs "X" and "Y" (0..1) as constant
// signals. Its panel drags a point on a 251-pixel pad; "Y" is always
// measured from the chosen origin, and turning "Origin at bottom left" over
// sets "Y" to 1 - "Y" so the point keeps its place, so the y output always
// equals "Y".
//
// Type identifier "com.kestro.XY", display name "XY".
class XY : public KitModule {
public:
    enum ParameterIds : std::int32_t { XId = 0, YId = 1, OriginId = 2 };
    enum Outputs : std::uint32_t { XOut, YOut };

    XY();

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    double x() const { return x_; }
    double y() const { return y_; }

private:
    RelaxedAtomic<double> x_{0.5};
    RelaxedAtomic<double> y_{0.5};
};

} // namespace kestro
