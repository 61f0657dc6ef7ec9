#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Coarsens the magnitude spectrum: keeps every R-th bin and draws straight
// lines between the kept ones, R = B / trunc(B x "Stretch"). The top bins a
// whole number of steps does not reach copy the input.
class MagnitudeStretcher : public KitModule {
public:
    enum ParameterIds : std::int32_t { StretchId = 0 };

    MagnitudeStretcher();

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, processing held off.
    void dspInfoChanged() override;

    std::int32_t usedBins() const { return usedBins_; }
    std::int32_t binStep() const { return binStep_; }

private:
    void derive();

    std::atomic<std::int32_t> usedBins_{0};
    std::atomic<std::int32_t> binStep_{0};
};

} // namespace kestro
