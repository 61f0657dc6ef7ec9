#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// A constant frequency plane: every bin of every frame holds "Value" Hz.
// The plane is rewritten only when it differs from the value (the output
// frames keep their content from block to block).
class FrequencyVariable : public KitModule {
public:
    enum ParameterIds : std::int32_t { ValueId = 0 };

    FrequencyVariable();

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    std::atomic<double> value_{0.0};
};

} // namespace kestro
