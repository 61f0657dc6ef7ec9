#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "engine/module/KitModule.h"
#include "modules/oscillators/BandLimitedTableSet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// "Basic Oscillator": sine, triangular, saw, square, noise or ramp at the
// frequency, amplitude, phase reset (exactly 1.0) and phase offset of its
// four inputs, every sample. Sine and ramp, and the other shapes without
// band limiting, read the 512-point BasicWaveTables; band-limited
// triangular, saw and square blend two adjacent tables of the shared
// BandLimitedTableSet chosen by half the sample rate over the frequency.
// Noise comes from the module's own generator in rand()'s range.
class ToneGenerator : public KitModule {
public:
    enum ParameterIds : std::int32_t { WaveTypeId = 0, BandLimitedId = 1 };
    enum WaveType : std::int32_t { Sine, Triangular, Saw, Square, Noise, Ramp, WaveTypeCount };
    enum Inputs : std::uint32_t { FrequencyIn, AmplitudeIn, ResetIn, OffsetIn };
    enum Outputs : std::uint32_t { WaveOut };

    // GUI thread.
    ToneGenerator();

    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Any thread: the wave takes effect at the next block.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: builds the shared band-limited sets on first use.
    void initDSP() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Tests, not while rendering: the noise from here on repeats for one seed.
    void seedRandom(std::uint64_t seed) { random.seed(seed); }

private:
    // One band-limited wave's phase (cycles) and gains.
    struct BandLimitedState {
        std::shared_ptr<const BandLimitedTableSet> set;
        double phase = 0.0;
        double phaseShift = 0.0;
        double blendGain = 1.0;
        double singleGain = 1.0;
    };

    void resetPhases();
    // The 512-point path on one row; the phase advances before it is read.
    double tableSample(std::int32_t row, double f, double a, bool reset, double offset, double increment);
    // Resets, then advances the phase; answers the read phase (cycles) from
    // before the advance.
    double advanceBandLimited(BandLimitedState& s, double inc, bool reset, double offset) const;
    double bandLimitedSample(BandLimitedState& s, double inc, bool reset, double offset) const;

    std::atomic<std::int32_t> waveType{Sine};
    std::atomic<std::int32_t> tableSet{0};
    std::atomic<bool> bandLimited{true};
    double tablePhase = 0.0;
    ModuleRandom random;
    std::array<BandLimitedState, 3> states;
};

} // namespace kestro
