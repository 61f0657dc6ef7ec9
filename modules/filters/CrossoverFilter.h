#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Crossover Filter": splits the input at a crossover frequency (input 1)
// into a low band (output 0, half the sum of two allpass branches) and a
// high band (output 1, half their difference). Type "1-Pole, 1-Zero": one
// first-order allpass against the dry signal, low + high = input, its
// coefficient from a polynomial for the tangent, read every 8 samples in
// blocks. Type "5th Order": a third- and a second-order allpass forming a
// fifth-order Butterworth pair, the frequency read once per block (at least
// 0.25 Hz); each change of it restarts the filter from silence. Frequencies
// from half the rate on act as one hertz below it. Every sample in the
// one-sample form.
class CrossoverFilter : public KitModule {
public:
    enum ParameterIds : std::int32_t { CrossoverTypeId = 0 };
    enum Inputs : std::uint32_t { SignalIn, FrequencyIn };
    enum Outputs : std::uint32_t { LowOut, HighOut };
    enum Type : std::int32_t { FirstOrder, FifthOrder, TypeCount };

    // GUI thread.
    CrossoverFilter();

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    std::int32_t getType() const { return type.load(std::memory_order_relaxed); }

private:
    void firstOrderCoefficient(double hz);
    void fifthOrderCoefficients(double hz);
    // One sample of each type: writes the low and high values.
    void firstOrderOne(double x, double& low, double& high);
    void fifthOrderOne(double x, double& low, double& high);
    void clearState();
    void clearStateIfNotFinite();

    std::atomic<std::int32_t> type{FirstOrder};
    // First order.
    double y1 = 0.0, h1 = 0.0;
    double a = 0.0;
    // Fifth order: the frequency of the coefficients (0: none yet).
    double lastFrequency = 0.0;
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0;
    double A3 = 0.0, A2 = 0.0, A1 = 0.0, B2 = 0.0, B1 = 0.0, H3 = 0.0, H2 = 0.0, H1 = 0.0;
};

} // namespace kestro
