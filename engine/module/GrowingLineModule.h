#pragma once

#include "engine/dsp/GrowingDelayLine.h"
#include "engine/idle/GuiIdleListener.h"
#include "engine/module/KitModule.h"

#include <algorithm>
#include <cstdint>

namespace kestro {

// The base of a module that runs on a growing delay line (131072 samples
// at first). The line is made by initDSP or start and freed by stop;
// without one the output is silent. A delay that outgrows the line makes
// the render thread ask for a larger one (up to 2^23 samples); the
// module's GUI idle callback allocates it and the render thread swaps it in
// at its next block, handing the old line back to be freed there.
class GrowingLineModule : public KitModule, public GuiIdleListener {
public:
    static constexpr std::uint32_t kInitialSize = 131072;
    // No growth once the line is larger than this.
    static constexpr std::uint32_t kGrowthLimit = 4194304;
    static constexpr std::uint32_t kMaxSize = 2 * kGrowthLimit;
    // The signal input keeps its default name; input 1 is the delay.
    static constexpr const char* kDelayInputNames[] = {nullptr, "Delay Length (in samples) [0, 65535]"};

    ~GrowingLineModule() override;

    // GUI thread, processing held off; also registers the idle callback
    // with the module's context.
    void initDSP() override;
    // GUI thread: frees a line the render thread gave back and makes the
    // larger one it asked for.
    void OnIdle(double elapsedMs) override;

    // Samples in the current line; 0 without one. Render thread, or while
    // processing is held off.
    std::uint32_t getDelayLineSize() const;

protected:
    // GUI thread. owner names the module in the line's log lines.
    GrowingLineModule(const ModuleShape& shape, const char* owner);

    // Render thread, before a block or a sample: swaps a grown line in.
    // False without a line: the output is silent.
    bool lineReady();
    // Render thread: a block of output 0 from perSample(i) for each sample
    // i, or silence without a line.
    template <class PerSample>
    void processBlock(PerSample&& perSample) {
        const std::int32_t n = dspInfo->bufferSize;
        Sample* out = sampleOut[0];
        if (!lineReady()) {
            std::fill(out, out + n, Sample(0));
            return;
        }
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(perSample(i));
    }

    // The four-point cubic (Catmull-Rom) through the line's samples at
    // i - 1, i, i + 1 and i + 2 (modulo its size), at fraction t past i.
    static double cubicAt(const GrowingDelayLine::Line& l, std::uint32_t i, double t);

    GrowingDelayLine delayLine;
};

} // namespace kestro
