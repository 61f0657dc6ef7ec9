#pragma once

#include "engine/dsp/DSPInfo.h"
#include "engine/module/KitModule.h"

#include <cstdint>
#include <span>

namespace kestro {

// What the gate/trigger modules share: a gate input and a reset input, one
// output, and pulses (runs of samples above 0) met at their first sample.
// M provides `double step(double gate, double reset)`, one sample, and
// calls follow() from it; blocks and single samples run the same step.
template <class M>
class GatePulseModule : public KitModule {
public:
    enum Inputs : std::uint32_t { GateIn, ResetIn };

    // Render thread.
    void process() override {
        const std::int32_t n = dspInfo->bufferSize;
        const Sample* g = sampleIn[GateIn];
        const Sample* r = sampleIn[ResetIn];
        Sample* out = sampleOut[0];
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(self().step(g[i], r[i]));
    }
    void processSample() override {
        sampleOutValues[0] = static_cast<Sample>(self().step(sampleInValues[GateIn], sampleInValues[ResetIn]));
    }

protected:
    // The family's shape: the gate and reset inputs, one output, sample
    // mode. The name lists must stay in static storage.
    GatePulseModule(const char* typeId, const char* typeName, std::span<const char* const> inputNames,
                    std::span<const char* const> outputNames)
        : KitModule({.typeId = typeId, .typeName = typeName, .ports = {.sampleIn = 2, .sampleOut = 1},
                     .capabilitiesOn = CapSampleMode, .inputNames = inputNames, .outputNames = outputNames}) {}

    // Render thread: a closed gate re-arms and drops the output to 0; the
    // first sample of a pulse asks onPulse(held) for the value held while
    // the pulse lasts.
    template <class OnPulse>
    double follow(double gate, OnPulse&& onPulse) {
        if (!(gate > 0.0)) {
            armed_ = true;
            held_ = 0.0;
        } else if (armed_) {
            held_ = onPulse(held_);
            armed_ = false;
        }
        return held_;
    }

    double held_ = 0.0;
    bool armed_ = true;

private:
    M& self() { return static_cast<M&>(*this); }
};

} // namespace kestro
