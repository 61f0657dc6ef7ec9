// The biquad against sox's own cookbook filters (an independent
// implementation of the same formulas), run on an impulse through raw
// 64-bit float files, and its control, state and fault behaviour.

#include "modules/filters/Filter.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {
namespace filter_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void setType(Filter& m, double type) {
    Parameter* p = m.getParameter(Filter::FilterTypeId);
    p->setValue(type);
    m.parameterChanged(Filter::FilterTypeId, p);
}

std::vector<double> impulse(std::size_t n, double height) {
    std::vector<double> x(n, 0.0);
    x[0] = height;
    return x;
}

struct Controls {
    double hz;
    double octaves;
    double dB;
};

// Output for x with constant controls, in blocks or one sample at a time.
std::vector<double> run(double type, const Controls& k, const std::vector<double>& x, bool sampleMode,
                        std::int32_t block = 64) {
    Filter m;
    setType(m, type);
    ModuleHarness h(m, block, kRate);
    h.setInput(Filter::SignalIn, x);
    h.setConstantInput(Filter::FrequencyIn, k.hz, x.size());
    h.setConstantInput(Filter::BandwidthIn, k.octaves, x.size());
    h.setConstantInput(Filter::GainIn, k.dB, x.size());
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

TEST(FilterTest, IdentityPortsAndParameter) {
    Filter m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.BiquadFilter");
    EXPECT_EQ(m.getTypeName(), "Biquad Filter");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    Parameter* p = m.getParameter(Filter::FilterTypeId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Filter Type");
    EXPECT_EQ(p->getGuiKind(), GuiChoice);
    EXPECT_EQ(p->getMax(), 7.0);
    EXPECT_TRUE(p->isExported());
    for (const auto& [rate, nyquist] : {std::pair{44100, "22050"}, std::pair{11025, "5512.5"}}) {
        Filter f;
        ModuleHarness h(f, 64, rate);
        const auto& in = f.getChannels(DirectionInput);
        ASSERT_EQ(in.size(), 4u);
        EXPECT_EQ(in[0].name, "Sample Input");
        EXPECT_EQ(in[1].name, std::string("Frequency Input (Hz) [0, ") + nyquist + "]");
        EXPECT_EQ(in[2].name, "Q/Bandwidth Input [0, 10]");
        EXPECT_EQ(in[3].name, "Gain Input (dB)");
        EXPECT_EQ(f.getChannels(DirectionOutput)[0].name, "Sample Output Channel 1");
    }
}

// Every type against the sox effect of the same cookbook formula; both forms.
TEST(FilterTest, ImpulseResponsesMatchSox) {
    struct Case {
        Filter::Type type;
        Controls k;
        const char* effect;
    };
    const Case cases[] = {
        {Filter::LowPass, {1000, 1, 0}, "lowpass -2 1000 1o"},
        {Filter::LowPass, {5000, 2.5, 0}, "lowpass -2 5000 2.5o"},
        {Filter::HighPass, {1000, 1, 0}, "highpass -2 1000 1o"},
        {Filter::HighPass, {200, 0.3, 0}, "highpass -2 200 0.3o"},
        {Filter::BandPass, {2000, 1, 0}, "bandpass 2000 1o"},
        {Filter::Notch, {3000, 0.5, 0}, "bandreject 3000 0.5o"},
        {Filter::PeakingBand, {1500, 1, 6}, "equalizer 1500 1o 6"},
        {Filter::PeakingBand, {800, 2, -9}, "equalizer 800 2o -9"},
        {Filter::LowShelf, {300, 1, 6}, "bass 6 300 1s"},
        {Filter::LowShelf, {300, 4, -6}, "bass -6 300 1s"},  // the bandwidth has no effect on shelves
        {Filter::HighShelf, {4000, 1, 6}, "treble 6 4000 1s"},
        {Filter::HighShelf, {4000, 1, -12}, "treble -12 4000 1s"},
        {Filter::Allpass, {1000, 1, 0}, "allpass 1000 1o"},
    };
    // A small impulse keeps sox's fixed-point samples away from clipping.
    const std::vector<double> x = impulse(2048, 0.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::vector<double> want = test::runSox(x, kRate, c.effect);
        ASSERT_EQ(want.size(), x.size()) << "sox did not run";
        for (const bool sampleMode : {false, true}) {
            const std::vector<double> got = run(c.type, c.k, x, sampleMode);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 1e-6) << i << (sampleMode ? " in sample mode" : "");
        }
    }
}

TEST(FilterTest, UnconnectedAndOutOfRangeControls) {
    const std::vector<double> x = impulse(512, 1.0);
    // No frequency cable: the 0.25 Hz floor, as are 0 and negative values.
    Filter m;
    ModuleHarness h(m, 64, kRate);
    h.setInput(Filter::SignalIn, x);
    const auto floorResponse = h.runBlocks(x.size()).samples[0];
    EXPECT_EQ(floorResponse, run(0, {0.25, 1, 0}, x, false));
    EXPECT_EQ(floorResponse, run(0, {-100, 1, 0}, x, false));
    // A bandwidth of 0 or less is 0.001 octave.
    // (Float samples carry 0.001 rounded.)
    const double tolerance = std::is_same_v<Sample, double> ? 0.0 : 1e-6;
    const auto narrow = run(2, {1000, 0.001, 0}, x, false);
    for (const double octaves : {0.0, -3.0}) {
        const auto y = run(2, {1000, octaves, 0}, x, false);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], narrow[i], tolerance) << octaves << " " << i;
    }
    // Without gain cable the peaking and shelf types pass the signal (1 octave).
    for (const double type : {4.0, 5.0, 6.0}) {
        Filter f;
        setType(f, type);
        ModuleHarness g(f, 64, kRate);
        g.setInput(Filter::SignalIn, x);
        g.setConstantInput(Filter::FrequencyIn, 1000, x.size());
        const auto y = g.runBlocks(x.size()).samples[0];
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], x[i], 1e-12) << type << " " << i;
    }
}

// In blocks only the first sample of each control input counts.
TEST(FilterTest, ControlsActPerBlockAndPerSampleInTheOneSampleForm) {
    std::vector<double> x(256);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.1 * static_cast<double>(i));
    auto withFrequency = [&](const std::vector<double>& hz, bool sampleMode) {
        Filter m;
        ModuleHarness h(m, 64, kRate);
        h.setInput(Filter::SignalIn, x);
        h.setInput(Filter::FrequencyIn, hz);
        return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
    };
    const std::vector<double> steady(256, 1000.0);
    std::vector<double> wobble = steady;
    for (std::size_t i = 1; i < 64; ++i)
        wobble[i] = 9000.0;
    EXPECT_EQ(withFrequency(wobble, false), withFrequency(steady, false));
    EXPECT_NE(withFrequency(wobble, true), withFrequency(steady, true));
    EXPECT_EQ(withFrequency(steady, true), withFrequency(steady, false));
}

// A control that changes between blocks, or a new sample rate, gives the
// new filter from the next block on. Silence through the first block
// leaves the state at rest, so from there on the output is the new
// filter's own impulse response, as a fresh one gives it (which
// ImpulseResponsesMatchSox checks against sox).
TEST(FilterTest, AChangedControlOrRateTakesEffectAtTheNextBlock) {
    struct Case {
        const char* what;
        Filter::Type type;
        Controls before, after;
        std::int32_t rateAfter;
    };
    const Case cases[] = {
        {"cutoff", Filter::LowPass, {1000, 1, 0}, {3000, 1, 0}, kRate},
        {"bandwidth", Filter::BandPass, {2000, 1, 0}, {2000, 2.5, 0}, kRate},
        {"gain", Filter::PeakingBand, {1500, 1, 6}, {1500, 1, -9}, kRate},
        {"sample rate", Filter::LowPass, {1000, 1, 0}, {1000, 1, 0}, 44100},
    };
    constexpr std::size_t kBlock = 64, kTail = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto controlsFor = [&](double first, double then) {
            std::vector<double> v(kBlock + kTail, then);
            std::fill(v.begin(), v.begin() + kBlock, first);
            return v;
        };
        std::vector<double> x(kBlock + kTail, 0.0);
        x[kBlock] = 0.25;
        Filter m;
        setType(m, c.type);
        ModuleHarness h(m, kBlock, kRate);
        h.setInput(Filter::SignalIn, x);
        h.setInput(Filter::FrequencyIn, controlsFor(c.before.hz, c.after.hz));
        h.setInput(Filter::BandwidthIn, controlsFor(c.before.octaves, c.after.octaves));
        h.setInput(Filter::GainIn, controlsFor(c.before.dB, c.after.dB));
        h.runBlocks(kBlock);
        if (c.rateAfter != kRate)
            h.changeContext(kBlock, c.rateAfter);
        const std::vector<double> got = h.runBlocks(kTail).samples[0];

        Filter fresh;
        setType(fresh, c.type);
        ModuleHarness f(fresh, kBlock, c.rateAfter);
        f.setInput(Filter::SignalIn, impulse(kTail, 0.25));
        f.setConstantInput(Filter::FrequencyIn, c.after.hz, kTail);
        f.setConstantInput(Filter::BandwidthIn, c.after.octaves, kTail);
        f.setConstantInput(Filter::GainIn, c.after.dB, kTail);
        EXPECT_EQ(got, f.runBlocks(kTail).samples[0]);
    }
}

// A stored type beyond the list reads as the nearest entry.
TEST(FilterTest, TypeValuesReadAsTheNearestChoice) {
    const struct {
        double stored;
        std::int32_t type;
    } cases[] = {{0, 0}, {3, 3}, {6.6, 7}, {7, 7}, {9, 7}, {1e12, 7}, {-3, 0}, {kNaN, 0}};
    for (const auto& c : cases) {
        Filter m;
        setType(m, c.stored);
        EXPECT_EQ(m.getFilterType(), c.type) << c.stored;
    }
    const std::vector<double> x = impulse(256, 1.0);
    EXPECT_EQ(run(12, {1000, 1, 0}, x, false), run(7, {1000, 1, 0}, x, false));
}

// Changing the type restarts from silence; the same type or the
// all-parameters notification keeps the state.
TEST(FilterTest, ATypeChangeClearsTheState) {
    auto tail = [](double second, bool all) {
        Filter m;
        ModuleHarness h(m, 64, kRate);
        h.setInput(Filter::SignalIn, impulse(64, 1.0));
        h.setConstantInput(Filter::FrequencyIn, 1000, 128);
        h.runBlocks(64);
        Parameter* p = m.getParameter(Filter::FilterTypeId);
        p->setValue(second);
        m.parameterChanged(all ? std::int32_t{ParamAllChanged} : std::int32_t{Filter::FilterTypeId}, p);
        return h.runBlocks(64).samples[0];
    };
    const std::vector<double> silence(64, 0.0);
    EXPECT_EQ(tail(1, false), silence);
    EXPECT_NE(tail(0, false), silence);
    EXPECT_NE(tail(1, true), silence);
}

TEST(FilterTest, StartStopAndReturnFromMuteClearTheState) {
    const std::vector<double> silence(64, 0.0);
    for (int way = 0; way < 3; ++way) {
        Filter m;
        ModuleHarness h(m, 64, kRate);
        h.setInput(Filter::SignalIn, impulse(64, 1.0));
        h.setConstantInput(Filter::FrequencyIn, 1000, 128);
        h.runBlocks(64);
        if (way == 0) {
            m.stop();
            m.start();
        } else if (way == 1) {
            m.start();
        } else {
            m.setProcessingMode(ModeMute, false);
            m.setProcessingMode(ModeProcess, false);
        }
        EXPECT_EQ(h.runBlocks(64).samples[0], silence) << way;
    }
}

// Within a few hertz of half the rate (or of the rate) sinh overflows and the
// cookbook formulas give NaN: the last finite coefficients stay in use.
TEST(FilterTest, FrequenciesNearHalfTheRateKeepTheLastFiniteCoefficients) {
    std::vector<double> x(512);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.05 * static_cast<double>(i));
    for (const double bad : {24000.0, 48000.0, 24000.0 + 1e-9}) {
        for (const bool sampleMode : {false, true}) {
            Filter m;
            ModuleHarness h(m, 64, kRate);
            std::vector<double> hz(512, 1000.0);
            std::fill(hz.begin() + 128, hz.end(), bad);
            h.setInput(Filter::SignalIn, x);
            h.setInput(Filter::FrequencyIn, hz);
            const auto y = sampleMode ? h.runSamples(512).samples[0] : h.runBlocks(512).samples[0];
            const auto plain = run(0, {1000, 1, 0}, x, sampleMode);
            // Unless the formulas still gave finite values, the 1000 Hz
            // filter simply carries on.
            for (std::size_t i = 0; i < y.size(); ++i)
                ASSERT_TRUE(std::isfinite(y[i])) << bad << " " << i;
            if (bad == 24000.0) {
                for (std::size_t i = 0; i < y.size(); ++i)
                    ASSERT_EQ(y[i], plain[i]) << i;
            }
        }
    }
}

// Between half the rate and the rate the sine of w0 is negative; the shelves
// take its magnitude, so that a shelf there is the stable one at the rate
// minus the frequency (whose response the sox cases check), not one whose
// poles lie outside the unit circle.
TEST(FilterTest, ShelvesAboveHalfTheRateMirrorBelowIt) {
    const std::vector<double> x = impulse(2048, 1.0);
    const double tolerance = std::is_same_v<Sample, double> ? 1e-9 : 1e-6;
    for (const double type : {5.0, 6.0}) {
        for (const double dB : {6.0, -12.0}) {
            for (const double hz : {25000.0, 36000.0, 47000.0}) {
                for (const bool sampleMode : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << ", " << dB << " dB at " << hz
                                                    << (sampleMode ? " per sample" : ""));
                    const auto y = run(type, {hz, 1, dB}, x, sampleMode);
                    const auto mirrored = run(type, {kRate - hz, 1, dB}, x, sampleMode);
                    for (std::size_t i = 0; i < x.size(); ++i)
                        ASSERT_NEAR(y[i], mirrored[i], tolerance) << i;
                }
            }
        }
    }
}

// A NaN sample reaches the recursion; the state is cleared at the end of the
// block (of the sample in the one-sample form) so the filter recovers.
TEST(FilterTest, ANonFiniteStateIsClearedAfterTheBlockOrSample) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {kNaN, inf}) {
        std::vector<double> x(256, 0.0);
        x[10] = bad;
        x[128] = 1.0;
        for (const bool sampleMode : {false, true}) {
            Filter m;
            ModuleHarness h(m, 64, kRate);
            h.setInput(Filter::SignalIn, x);
            h.setConstantInput(Filter::FrequencyIn, 1000, 256);
            const auto y = sampleMode ? h.runSamples(256).samples[0] : h.runBlocks(256).samples[0];
            const std::size_t firstClean = sampleMode ? 11 : 64;
            for (std::size_t i = firstClean; i < 128; ++i)
                ASSERT_EQ(y[i], 0.0) << i;
            const auto fresh = run(0, {1000, 1, 0}, impulse(128, 1.0), sampleMode);
            for (std::size_t i = 128; i < 256; ++i)
                ASSERT_NEAR(y[i], fresh[i - 128], 1e-12) << i;
        }
    }
}

// A frequency drawn at random over the whole range at every sample, then a
// constant 1000 Hz: the output stays finite and near the input's level
// while it moves (a direct form fed its past outputs to recursions they
// were not made by and overflowed within a few thousand samples), and the
// settled filter passes a 750 Hz sine at the gain of the cookbook response,
// |H| of the analog prototype at W = tan(pi 750 / rate) / tan(pi 1000 / rate).
TEST(FilterTest, AFrequencyMovedAtEverySampleStaysBoundedAndSettles) {
    constexpr double kPi = 3.141592653589793;
    constexpr std::size_t kMoving = 4000, kSettle = 4800, kMeasured = 3200;  // 50 periods of 750 Hz
    constexpr double kAmplitude = 0.5;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        Filter::Type type;
        double octaves, dB;
    };
    const Case cases[] = {
        {Filter::LowPass, 0.1, 0},  {Filter::HighPass, 0.1, 0},    {Filter::BandPass, 0.1, 0},
        {Filter::Notch, 0.3, 0},    {Filter::PeakingBand, 0.1, 12}, {Filter::LowShelf, 1, 12},
        {Filter::HighShelf, 1, -12}, {Filter::Allpass, 0.1, 0},
    };
    const double W = std::tan(kPi * 750.0 / kRate) / std::tan(kPi * 1000.0 / kRate);
    const double sn = std::sin(2.0 * kPi * 1000.0 / kRate);
    for (const Case& c : cases) {
        // 1/Q of the cookbook's bandwidth form; the shelves' slope 1 is sqrt 2.
        const double k = 2.0 * std::sinh(std::log(2.0) / 2.0 * c.octaves * (2.0 * kPi * 1000.0 / kRate) / sn);
        const double A = std::pow(10.0, c.dB / 40.0);
        using C = std::complex<double>;
        const C s(0.0, W);
        auto prototype = [&]() -> C {
            const double q = std::sqrt(2.0);
            switch (c.type) {
            case Filter::LowPass: return 1.0 / (s * s + k * s + 1.0);
            case Filter::HighPass: return s * s / (s * s + k * s + 1.0);
            case Filter::BandPass: return k * s / (s * s + k * s + 1.0);
            case Filter::Notch: return (s * s + 1.0) / (s * s + k * s + 1.0);
            case Filter::PeakingBand: return (s * s + k * A * s + 1.0) / (s * s + k / A * s + 1.0);
            case Filter::LowShelf:
                return A * (s * s + q * std::sqrt(A) * s + A) / (A * s * s + q * std::sqrt(A) * s + 1.0);
            case Filter::HighShelf:
                return A * (A * s * s + q * std::sqrt(A) * s + 1.0) / (s * s + q * std::sqrt(A) * s + A);
            default: return (s * s - k * s + 1.0) / (s * s + k * s + 1.0);
            }
        };
        const double gain = std::abs(prototype());

        const std::size_t total = kMoving + kSettle + kMeasured;
        std::vector<double> x(total), hz(total, 1000.0);
        std::mt19937 draw(20261221);
        for (std::size_t i = 0; i < total; ++i)
            x[i] = kAmplitude * std::sin(2.0 * kPi * 750.0 * static_cast<double>(i) / kRate);
        for (std::size_t i = 0; i < kMoving; ++i)
            hz[i] = 24000.0 * (static_cast<double>(draw()) / 4294967296.0);
        for (const bool sampleMode : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << (sampleMode ? " per sample" : " in blocks of 1"));
            Filter m;
            setType(m, c.type);
            ModuleHarness h(m, sampleMode ? 64 : 1, kRate);
            h.setInput(Filter::SignalIn, x);
            h.setInput(Filter::FrequencyIn, hz);
            h.setConstantInput(Filter::BandwidthIn, c.octaves, total);
            h.setConstantInput(Filter::GainIn, c.dB, total);
            const auto y = sampleMode ? h.runSamples(total).samples[0] : h.runBlocks(total).samples[0];
            // NaN counts as unbounded.
            double peak = 0;
            for (std::size_t i = 0; i < kMoving; ++i)
                peak = std::isnan(y[i]) ? kInf : std::max(peak, std::fabs(y[i]));
            // Twenty times the input's peak (times the largest shelf or
            // peak gain), far above any gain these filters have at a
            // frequency that stays.
            EXPECT_LE(peak, 20.0 * kAmplitude * std::max(1.0, A * A));
            double sinPart = 0, cosPart = 0;
            for (std::size_t i = kMoving + kSettle; i < total; ++i) {
                const double phase = 2.0 * kPi * 750.0 * static_cast<double>(i) / kRate;
                sinPart += y[i] * std::sin(phase);
                cosPart += y[i] * std::cos(phase);
            }
            const double measured = 2.0 * std::hypot(sinPart, cosPart) / static_cast<double>(kMeasured);
            EXPECT_NEAR(measured, kAmplitude * gain, 1e-5 * std::max(1.0, gain));
        }
    }
}

TEST(FilterTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Filter m;
    setType(m, 5);
    ModuleHarness h(m, 64, kRate);
    h.setInput(Filter::SignalIn, impulse(640, 1.0));
    h.setConstantInput(Filter::FrequencyIn, 700, 640);
    h.setConstantInput(Filter::GainIn, 3, 640);
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace filter_test
} // namespace kestro
