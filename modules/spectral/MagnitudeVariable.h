#pragma once

#include "engine/parameters/Parameter.h"
#include "modules/spectral/SpectralVariable.h"

namespace kestro {

// A constant magnitude plane of "Value" (user range 0 .. 1).
class MagnitudeVariable final : public SpectralVariable {
public:
    MagnitudeVariable()
        : SpectralVariable(SpectralPlane::Magnitude, "com.kestro.MagnitudeVariable", "Magnitude Variable", 1.0) {
        getParameter(ValueId)->setFlagB(true);
    }
};

} // namespace kestro
