#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Every magnitude times "Scale"; no clamping, no bin movement.
class MagnitudeScaler : public KitModule {
public:
    enum ParameterIds : std::int32_t { ScaleId = 0 };

    MagnitudeScaler();

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    std::atomic<float> scale_{1.0f};
};

} // namespace kestro
