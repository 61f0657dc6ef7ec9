#pragma once

#include "modules/osc/OSCCreatorBase.h"

namespace kestro {

// Sends every connected value input as a float32 (an int32 with "Force int
// parameters") to its "OSC Address" whenever the trigger input is exactly
// 1.0 (audio rate: per sample) or a trigger event's value truncates to 1
// (discrete). 1 to 128 values at audio rate; 8 discrete.
class OSCCreator : public OSCCreatorBase {
public:
    static constexpr std::uint32_t kMaxValues = 128;
    explicit OSCCreator(unsigned values = 8, int discrete = 0);

protected:
    void readSettings(Settings& settings) override;
    void buildArguments(const Settings& settings, const bool* present, const double* inputs) override;
};

} // namespace kestro
