#pragma once

#include "engine/module/KitModule.h"

namespace kestro {

// Mirrors every frequency of a frame inside 0 .. its highest frequency:
// output = top - input, top the largest positive value (0 when none).
// No parameters and no window.
class FrequencyInversion : public KitModule {
public:
    FrequencyInversion();

    // Render thread.
    void process() override;

    // Render thread: one frame of M bins.
    static void invertFrame(const float* in, float* out, std::uint32_t bins);
};

} // namespace kestro
