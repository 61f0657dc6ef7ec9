#pragma once

#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Limits a value to the range between "Lower Bound" and "Higher Bound". The
// lower bound is tested first, so with the bounds crossed every value at or
// above the lower bound gives the higher bound. The audio variant clips
// every sample (also one sample at a time); the discrete variant clips the
// value of every value event and drops events of other kinds.
//
// Type identifiers "com.kestro.Clip" and "com.kestro.discrete.Clip"; display
// name "Clip".
class Clip : public TwinModule<Clip> {
public:
    enum ParameterIds : std::int32_t { LowerBoundId = 0, HigherBoundId = 1 };
    enum Inputs : std::uint32_t { ValueIn };
    enum Outputs : std::uint32_t { ValueOut };

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit Clip(int discrete = 0);

    // Any thread that changes parameters.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    friend class TwinModule<Clip>;

    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif

    std::atomic<double> lowerBound{-1.0};
    std::atomic<double> higherBound{1.0};
};

} // namespace kestro
