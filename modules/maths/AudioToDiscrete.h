#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Turns an audio signal into discrete value events, by one of seven
// sampling types: an event at every sample that differs from the last value
// sent, or one event per block, at offset 0, carrying the block's sample of
// smallest or largest magnitude (the signed sample; the first of equals) or
// its average, each optionally only when it differs from the last value
// sent. Nothing is sent while the input has no cable.
//
// NaN samples: "All Changes" never sends one; the minimum and maximum skip
// them; an average over a block holding one is NaN, sent by "Average" and
// never by "Average ... If Different". After a NaN was sent, the types that
// compare with the last value send the next number. The average of finite
// samples is finite even where their sum would overflow.
//
// Type identifier "com.kestro.discrete.AudioToDiscrete"; display name
// "Audio To Discrete". Only the build with the discrete kind has it.
class AudioToDiscrete : public KitModule {
public:
    enum SamplingType : std::int32_t {
        AllChanges,
        MinimumEachBuffer,
        MinimumEachBufferIfDifferent,
        MaximumEachBuffer,
        MaximumEachBufferIfDifferent,
        AverageEachBuffer,
        AverageEachBufferIfDifferent,
        SamplingTypeCount,
    };
    enum ParameterIds : std::int32_t { SamplingTypeId = 0 };
    enum Inputs : std::uint32_t { ValueIn };
    enum Outputs : std::uint32_t { EventsOut };

    // GUI thread.
    AudioToDiscrete();

    // Before processing starts: the next value is sent whatever it is
    // (unless it is the largest finite double).
    void start() override;
    // Any thread that changes parameters; takes effect from the next block.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread.
    void process() override;

private:
    void sendAllChanges(const Sample* x, std::uint32_t n);
    void sendExtreme(const Sample* x, std::uint32_t n, bool largest, bool ifDifferent);
    void sendAverage(const Sample* x, std::uint32_t n, bool ifDifferent);

    std::atomic<std::int32_t> samplingType{AllChanges};
    double lastValue;  // the value of the last event sent
};
#endif

} // namespace kestro
