#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// Turns a spectrum back into sound with one table oscillator per bin: every
// bin louder than 4e-5 plays the chosen wave at its frequency (quantised to
// rate / 65536 by a 16-bit phase) and magnitude for one FFT-size grain; the
// grains are windowed and overlap-added every hop. Periods start on the
// absolute sample clock at multiples of the FFT size, as the FFT's do; a
// block without processing stops them until the next one.
//
// A bin whose frequency is 0 repeats the bin below it (after that one's own
// repetition), so a run of them doubles up the last partial before it. A
// bin whose frequency or magnitude is not finite is silent.
class SpectralResynthesizer final : public KitModule, public ClockListener {
public:
    enum ParameterIds : std::int32_t { WaveTypeId = 0, WindowTypeId = 1 };
    enum Inputs : std::uint32_t { FrequencyIn = 0, MagnitudeIn = 1 };
    enum Outputs : std::uint32_t { SignalOut = 0 };

    SpectralResynthesizer();
    ~SpectralResynthesizer() override;

    // GUI thread, processing held off.
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void start() override;
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

    // The 16-bit phase increment of a bin at hz, step being 65536 / rate as
    // a float; false (the bin stays silent) for a frequency whose product
    // is not finite. Any thread.
    static bool phaseIncrement(float hz, float step, std::uint16_t& increment);

private:
    void allocate();
    void reset();
    void synthesiseGrain(std::int32_t row);
    void overlapAdd();

    // Per bin.
    std::vector<std::uint16_t> phases_;
    std::vector<float> magnitudes_;
    std::vector<float> frequencies_;
    // Per sample.
    std::vector<double> grain_;    // N
    std::vector<double> overlap_;  // 2 N
    std::vector<double> ring_;     // N
    std::uint32_t writePosition_ = 0;
    std::uint32_t readPosition_ = 0;
    std::uint32_t framesInPeriod_ = 0;
    bool periodStart_ = false;
    bool running_ = false;
    bool frameDue_ = false;
    std::atomic<std::uint64_t> lastProcessed_{0};
    std::atomic<bool> resetRequest_{false};
    std::atomic<std::int32_t> waveType_{0};
    std::atomic<std::int32_t> windowType_{3};
    ClockRegistration clock_{*this, *this, true};
};

} // namespace kestro
