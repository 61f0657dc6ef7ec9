#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "engine/sync/SampleLine.h"
#include "engine/module/MIDINoteMonitor.h"
#include "modules/midiseq/DueQueue.h"

#include <cstdint>

namespace kestro {

// Delays every MIDI event by "Delay time" quarter notes on a time line of
// its own that runs at the tempo of the followed sync source (120 BPM
// without one), also while that source is stopped. While the source is
// stopped input is dropped, and when it stops the notes sent on are ended.
class MIDISyncedDelay : public KitModule {
public:
    enum ParameterIds : std::int32_t { DelayTimeId = 0 };
    static constexpr double kMaxDelay = 1000.0;

    MIDISyncedDelay();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void start() override;
    // Render thread.
    void process() override;

    double position() const { return position_; }
    std::size_t waiting() const { return queue_.size(); }

private:
    void leave(double p, double q, std::int32_t b);

    RelaxedAtomic<double> delay_{0.0};
    // Render thread (and start, while stopped).
    double position_ = 0.0;
    SampleLine line_;
    DueQueue<double> queue_;
    MIDINoteMonitor held_;
};

} // namespace kestro
