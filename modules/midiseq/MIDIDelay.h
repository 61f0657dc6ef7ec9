#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "modules/midiseq/FrameDelayLine.h"

#include <cstdint>

namespace kestro {

// Delays every MIDI event by "Delay time" milliseconds, turned into whole
// samples at the context's rate; events leave unchanged but for their
// offset. A new delay applies to events that arrive afterwards, so a
// shorter one lets them overtake those already waiting.
class MIDIDelay : public KitModule {
public:
    enum ParameterIds : std::int32_t { DelayTimeId = 0 };
    static constexpr double kMaxMs = 300000.0;

    MIDIDelay();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Not while rendering.
    void dspInfoChanged() override;
    void start() override;
    // Render thread.
    void process() override;

    std::int64_t delaySamples() const { return delaySamples_; }
    const FrameDelayLine& line() const { return line_; }

private:
    void updateDelay();

    RelaxedAtomic<double> delayMs_{0.0};
    RelaxedAtomic<std::int64_t> delaySamples_{0};
    FrameDelayLine line_;
};

} // namespace kestro
