#pragma once

#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace kestro {

// Counts from "Min Value" up to "Max Value" and wraps back to "Min Value",
// stepping once every N samples, N taken from the first input; a trigger on
// the second input resets the count to "Min Value". The count starts at 0,
// not at "Min Value". The audio variant outputs the count on every sample
// (also one sample at a time); the discrete variant emits an event for
// every step and every reset, one a sample (a step on a reset's sample
// gives the stepped count), and counts only once a period event arrived.
//
// Type identifiers "com.kestro.Counter" and "com.kestro.discrete.Counter";
// display name "Counter". OSC methods "min_set" and "max_set".
class Counter : public TwinModule<Counter> {
public:
    enum ParameterIds : std::int32_t { MinValueId = 0, MaxValueId = 1 };
    enum Inputs : std::uint32_t { PeriodIn, ResetIn };
    enum Outputs : std::uint32_t { CountOut };

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit Counter(int discrete = 0);

    // Any thread that changes parameters. Raising "Min Value" above the count
    // or lowering "Max Value" below it moves the count at once.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Any thread; the count as of the last processed block or sample.
    std::int32_t getCount() const { return count.load(std::memory_order_relaxed); }

private:
    friend class TwinModule<Counter>;

    static constexpr std::int64_t kNoMove = std::numeric_limits<std::int64_t>::min();

    std::int32_t takeCount();
    void moveCount(std::int32_t to);
    void takePeriod(double input);
    std::int32_t countAudioSample(double reset, std::int32_t current, std::int32_t lower, std::int32_t upper);
    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
    void processDiscreteSample();
    void emitCount(std::uint32_t offset, std::int32_t value);
    void countDiscreteBlock(std::uint32_t blockSize);
    void countDiscreteSamples(std::uint32_t from, std::uint32_t to, std::int32_t& current, std::int32_t lower,
                              std::int32_t upper);
#endif

    std::atomic<std::int32_t> minValue{0};
    std::atomic<std::int32_t> maxValue{0};
    std::atomic<std::int32_t> count{0};
    // A count set by a parameter change, taken by the render thread at its
    // next block, so that a block running meanwhile cannot undo it.
    std::atomic<std::int64_t> movedCount{kNoMove};
    // Render thread only.
    std::int32_t sampleCounter = 1;  // samples since the last step or reset
    std::int32_t period = 1;         // samples per step
    bool periodReceived = false;     // discrete: a period event has arrived
};

} // namespace kestro
