#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Replaces the frequency curve by straight segments through "Stretch" x M
// evenly spaced anchor bins (at least one, at most M); the last segment
// ramps toward the top input bin. Stretch 1 copies the frame.
class FrequencyStretcher : public KitModule {
public:
    enum ParameterIds : std::int32_t { StretchId = 0 };

    FrequencyStretcher();

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: the anchors follow the bins.
    void dspInfoChanged() override;

    // Render thread: one frame of M bins through `anchors` anchors.
    static void stretchFrame(std::int32_t anchors, const float* in, float* out, std::uint32_t bins);

private:
    void readAnchors();

    std::atomic<std::int32_t> anchors_{1};
};

} // namespace kestro
