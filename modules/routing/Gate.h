#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// No input; outputs a constant 1 or 0 chosen by the "Gate" check box.
class Gate : public KitModule {
public:
    enum ParameterIds : std::int32_t { GateId = 0 };
    enum Outputs : std::uint32_t { GateOut };

    Gate();

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

private:
    RelaxedAtomic<double> outputValue{0.0};
};

} // namespace kestro
