#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// A comb-style allpass section over a circular delay buffer of up to one
// second: per sample d = buffer[w]; buffer[w] = d x g + x; output d - x,
// with the delay from input 1 in milliseconds ("delay time (ms) [0, 1000]";
// below one sample it becomes 2 samples, from one second on it is one
// sample short of a second) and g the "Allpass coefficient". Blocks read
// the delay input every 8 samples; one-sample mode every sample.
//
// The buffer is sized from the sample rate in initDSP and dspInfoChanged,
// never on the render thread.
class AllpassFilter : public KitModule {
public:
    enum ParameterIds : std::int32_t { CoefficientId = 0 };
    enum Inputs : std::uint32_t { SignalIn, DelayIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread. The catalogue passes variant 0; it selects nothing else.
    explicit AllpassFilter(std::int32_t variant = 0);
    ~AllpassFilter() override;

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, processing held off: (re)allocate the zeroed buffer.
    void initDSP() override;
    void dspInfoChanged() override;
    // Processing held off: silences the buffer.
    void start() override;
    // Render thread.
    void process() override;
    void processSample() override;

    std::int32_t getDelayLength() const { return delayLength; }
    std::int32_t getBufferLength() const { return bufferLength; }

private:
    void setUpBuffer();
    // Sets the delay length from a delay input in ms; w is the write index.
    void takeDelay(double ms, std::int32_t& w);

    std::int32_t bufferLength = 0;
    double samplesPerMs = 0.0;
    std::atomic<double> coefficient{0.5};
    double lastDelayInput = 0.0;
    std::unique_ptr<double[]> buffer;
    std::int32_t delayLength = 0;
    std::int32_t writeIndex = 0;
};

} // namespace kestro
