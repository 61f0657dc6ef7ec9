#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Basic Filter": six first-order low and high passes (one pole, one zero,
// or one pole with one zero) whose cutoff comes from input 1 at every
// sample. Frequencies are held to the range where each design is stable:
// the one-pole and bilinear types (0, 1, 4, 5) from 0 Hz, the bilinear ones
// below half the rate; the one-zero high pass up to a quarter of the rate,
// the one-zero low pass between a quarter and half of it.
class BasicFilter : public KitModule {
public:
    enum ParameterIds : std::int32_t { TypeId = 0 };
    enum Inputs : std::uint32_t { SignalIn, FrequencyIn };
    enum Outputs : std::uint32_t { SignalOut };
    enum Type : std::int32_t {
        OnePoleHP, OnePoleLP, OneZeroHP, OneZeroLP, PoleZeroHP, PoleZeroLP, TypeCount
    };

    // GUI thread.
    BasicFilter();

    // Any thread, also while processing runs: every notification that
    // "Type" was set clears the state (at the next block).
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Processing held off.
    void start() override;
    // Render thread.
    void process() override;
    void processSample() override;

    std::int32_t getType() const { return type.load(std::memory_order_relaxed); }

private:
    // Render thread: one output; blockForm picks the block form's limits of
    // the one-zero low pass.
    double filterOne(std::int32_t t, double x, double hz, bool blockForm);
    // The bilinear types' coefficient, kept while the frequency and the rate
    // repeat.
    double poleZeroCoefficient(double hz);
    std::int32_t takeType();
    void clearStateIfNotFinite();

    std::atomic<std::int32_t> type{OnePoleHP};
    std::atomic<bool> clearRequested{false};
    double y1 = 0.0;
    double x1 = 0.0;
    double lastHz = 0.0;
    double lastPeriod = 0.0;
    double lastA = 1.0;
};

} // namespace kestro
