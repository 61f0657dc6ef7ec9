#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Biquad Filter": a second-order section of eight cookbook types (bandwidth
// form, shelf slope 1), run as a trapezoidal state-variable filter with the
// cookbook's responses. Frequency, bandwidth and gain come
// from inputs 1 to 3: once per block (their first sample), or every sample
// in the one-sample form. Bandwidth and gain are read only while cabled
// (else 1 octave and 0 dB); the frequency is read always, floored at 0.25 Hz.
// Coefficients and state stay double in both sample widths.
//
// The state-variable form rather than direct form I: a direct form keeps
// past outputs, which under a cutoff changed at every sample are fed to
// recursions they were not made by; a low pass of 0.01 octave swept 500 to
// 3500 Hz by a 440 Hz sine grew to 3e114, random cutoffs overflowed. The
// two integrator states of the state-variable form never gain energy of
// their own, at any cutoff, bandwidth or gain, so a swept filter stays near
// the signal's level. At constant controls the response is the same.
class Filter : public KitModule {
public:
    enum ParameterIds : std::int32_t { FilterTypeId = 0 };
    enum Inputs : std::uint32_t { SignalIn, FrequencyIn, BandwidthIn, GainIn };
    enum Outputs : std::uint32_t { SignalOut };
    enum Type : std::int32_t {
        LowPass, HighPass, BandPass, Notch, PeakingBand, LowShelf, HighShelf, Allpass, TypeCount
    };

    // GUI thread.
    Filter();

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void setProcessingMode(std::int32_t mode, bool notify) override;
    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    void start() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    std::int32_t getFilterType() const { return filterType.load(std::memory_order_relaxed); }

private:
    // The state update's gains and the mix of input, band and low pass
    // that gives the type's response.
    struct Coefficients {
        double a1 = 0, a2 = 0, a3 = 0, m0 = 0, m1 = 0, m2 = 0;
    };
    // Render thread: the type in effect; a new one clears the state.
    std::int32_t takeType();
    // Render thread: the controls from one sample of inputs 1 to 3.
    void updateCoefficients(std::int32_t type, double hz, const Sample* const* controls);
    // Render thread: new coefficients, unless the formulas give a value that
    // is not finite (near half the rate sinh overflows): then the last
    // finite ones stay.
    void updateCoefficients(std::int32_t type, double hz, double octaves, double dB);
    double filterOne(double x);
    void clearState();
    void clearStateIfNotFinite();

    std::atomic<std::int32_t> filterType{LowPass};
    // Set by the all-parameters notification: adopt the type without clearing.
    std::atomic<bool> adoptType{false};
    // Set by a return to Processing: clear the state at the next run.
    std::atomic<bool> clearRequested{false};
    std::int32_t lastUsedType = LowPass;
    Coefficients c;
    // What c was last computed from: the same controls again (a constant
    // cutoff) give the same coefficients, so the formulas are not run.
    struct CoefficientInputs {
        std::int32_t type = -1;
        double hz = 0, octaves = 0, dB = 0, samplePeriod = 0;
        bool operator==(const CoefficientInputs&) const = default;
    };
    CoefficientInputs computedFrom_;
    double s1 = 0, s2 = 0;  // the two integrators' states
};

} // namespace kestro
