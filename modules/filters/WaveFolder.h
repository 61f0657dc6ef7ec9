#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Wave Folder": reflects the signal at a lower and an upper edge (both
// audio inputs) until it lies between them, at most eight passes; with
// "Rescale output" the lower edge maps to -1 and the upper to +1.
class WaveFolder : public KitModule {
public:
    enum ParameterIds : std::int32_t { RescaleId = 0 };
    enum Inputs : std::uint32_t { SignalIn, MinimumIn, MaximumIn };

    // GUI thread.
    WaveFolder();
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // One folded sample; pure.
    static double fold(double x, double a, double b, bool rescale);

private:
    std::atomic<bool> rescale_{true};
};

} // namespace kestro
