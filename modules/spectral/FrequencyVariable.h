#pragma once

#include "modules/spectral/SpectralVariable.h"

namespace kestro {

// A constant frequency plane of "Value" Hz (user range 0 .. 10000).
class FrequencyVariable final : public SpectralVariable {
public:
    FrequencyVariable()
        : SpectralVariable(SpectralPlane::Frequency, "com.kestro.FrequencyVariable", "Frequency Variable", 10000.0) {}
};

} // namespace kestro
