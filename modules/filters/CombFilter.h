#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// "Comb Filter": a feedback comb over up to one second, with a one-pole low
// pass in the feedback path. Per sample out = line[i]; store = store x damp
// + out x (1 - damp); line[i] = store x feedback + damp x input. The delay
// comes from input 1 in milliseconds (below one sample: 2 samples; at most
// the line less one), read on the first of every 8 samples in blocks and
// every sample in the one-sample form.
//
// The line is sized from the sample rate in initDSP and dspInfoChanged,
// never on the render thread. A value that is not finite never enters the
// line or the store.
class CombFilter : public KitModule {
public:
    enum ParameterIds : std::int32_t { FeedbackId = 0, DampeningId = 1 };
    enum Inputs : std::uint32_t { SignalIn, DelayIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread.
    CombFilter();

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    void start() override;
    // Render thread.
    void process() override;
    void processSample() override;

    std::int32_t getDelayLength() const { return delayLength; }
    std::int32_t getBufferSize() const { return bufferSize; }

private:
    void takeDelay(double ms);
    double combOne(double x, double feedback, double damp);

    std::int32_t bufferSize = 0;
    double samplesPerMs = 0.0;
    std::atomic<double> feedback{0.5};
    std::atomic<double> damp{0.5};
    double store = 0.0;
    std::unique_ptr<double[]> buffer;
    double lastDelay = 0.0;
    std::int32_t delayLength = 2;
    std::int32_t index = 0;
};

} // namespace kestro
