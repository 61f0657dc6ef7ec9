#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/core/Sample.h"
#include "engine/module/KitModule.h"
#include "modules/monitors/SinkRegistration.h"

#include <cstdint>

namespace kestro {

// Each block's first, last, lowest, highest and mean sample in five label
// parameters; the pass-through variant also outputs its input and the five
// as constant signals. The plain variant has no output and runs after each
// block from the clock.
class AudioStats : public KitModule, public ClockListener {
public:
    enum ParameterIds : std::int32_t { FirstId = 0, LastId, MinimumId, MaximumId, AverageId, StatCount };
    enum Inputs : std::uint32_t { AudioIn };
    enum Outputs : std::uint32_t { PassOut, FirstOut, LastOut, MinimumOut, MaximumOut, AverageOut };

    // GUI thread. passThrough true: six outputs, pulled; else none.
    explicit AudioStats(bool passThrough = false);
    ~AudioStats() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void start() override;

    // Render thread.
    void process() override;
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

private:
    // Render thread: the statistics of input 0 over frames samples.
    void measure(std::int32_t frames, Sample stats[StatCount]) const;
    // Render thread: writes each statistic that changed.
    void publish(const Sample stats[StatCount]);

    const bool passThrough_;
    Sample written_[StatCount] = {};  // the last value written to each parameter
    Parameter* parameters_[StatCount] = {};
    SinkRegistration registration_;
};

} // namespace kestro
