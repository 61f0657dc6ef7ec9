// The basic ADSR and AHDSR envelopes: stage ends and retrigger options to
// the sample against basic_envelope_reference.py (the stage machine worked
// out sequentially in double precision), and the Part's hand-worked cases.

#include "modules/envelopes/BasicADSREnvelope.h"
#include "modules/envelopes/BasicAHDSREnvelope.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace basic_stage_envelope_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;  // 48 samples per ms
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Options {
    bool zero = false;
    bool smooth = false;
    bool fromCurrent = false;
};

// Inputs in port order: attack, [hold,] decay, sustain, release, gate,
// retrigger.
using Signals = std::vector<std::vector<double>>;

struct Outputs {
    std::vector<double> envelope, activity;
};

std::unique_ptr<BasicStageEnvelope> make(bool hold) {
    if (hold)
        return std::make_unique<BasicAHDSREnvelope>();
    return std::make_unique<BasicADSREnvelope>();
}

void setFlag(BasicStageEnvelope& m, std::int32_t id, bool on) {
    Parameter* p = m.getParameter(id);
    p->setValue(on);
    m.parameterChanged(id, p);
}

Outputs render(bool hold, const Options& o, const Signals& in, bool sampleMode, std::int32_t block = 64) {
    std::unique_ptr<BasicStageEnvelope> m = make(hold);
    ModuleHarness h(*m, block, kRate);
    setFlag(*m, BasicStageEnvelope::ZeroOnRetriggerId, o.zero);
    setFlag(*m, BasicStageEnvelope::SmoothZeroOnRetriggerId, o.smooth);
    setFlag(*m, BasicStageEnvelope::ReleaseFromCurrentId, o.fromCurrent);
    for (std::uint32_t k = 0; k < in.size(); ++k) {
        if (!in[k].empty())
            h.setInput(k, in[k]);
    }
    const std::size_t n = in.back().size();
    test::HarnessOutputs out = sampleMode ? h.runSamples(n) : h.runBlocks(n);
    out.samples[0].resize(n);
    out.samples[1].resize(n);
    return {out.samples[0], out.samples[1]};
}

// The reference, reading the inputs as this build's samples carry them.
Outputs reference(bool hold, const Options& o, const Signals& in, std::int32_t block) {
    const std::size_t n = in.back().size();
    std::vector<double> packed = {static_cast<double>(n), static_cast<double>(block), hold ? 1.0 : 0.0,
                                  o.zero ? 1.0 : 0.0,     o.smooth ? 1.0 : 0.0,      o.fromCurrent ? 1.0 : 0.0,
                                  static_cast<double>(kRate), 0.0};
    for (const std::vector<double>& signal : in) {
        for (std::size_t i = 0; i < n; ++i)
            packed.push_back(i < signal.size() ? static_cast<double>(static_cast<Sample>(signal[i])) : 0.0);
    }
    const std::string command = std::string(VORBEL_PYTHON3) + " '" +
                                vorbel::test::besideTestProgram(VORBEL_BASIC_ENVELOPE_REFERENCE) + "' @IN@ @OUT@";
    const std::vector<double> y = test::runReference(command, packed, 2 * n);
    if (y.empty())
        return {};
    return {std::vector<double>(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n)),
            std::vector<double>(y.begin() + static_cast<std::ptrdiff_t>(n), y.end())};
}

std::vector<double> gateRuns(std::size_t n, std::initializer_list<std::pair<std::size_t, std::size_t>> on,
                             double level = 1.0) {
    std::vector<double> g(n, 0.0);
    for (const auto& [from, to] : on) {
        for (std::size_t i = from; i < to && i < n; ++i)
            g[i] = level;
    }
    return g;
}

std::vector<double> held(std::size_t n, double v) { return std::vector<double>(n, v); }

// ADSR or AHDSR inputs with constant times (ms) and sustain (%).
Signals adsr(bool hold, std::size_t n, double a, double h, double d, double s, double r, std::vector<double> gate,
             std::vector<double> retrigger = {}) {
    if (retrigger.empty())
        retrigger.assign(n, 0.0);
    Signals in = {held(n, a)};
    if (hold)
        in.push_back(held(n, h));
    for (double v : {d, s, r})
        in.push_back(held(n, v));
    in.push_back(std::move(gate));
    in.push_back(std::move(retrigger));
    return in;
}

TEST(BasicStageEnvelopeTest, IdentityPortsAndParameters) {
    BasicADSREnvelope adsrModule;
    BasicAHDSREnvelope ahdsrModule;
    EXPECT_EQ(adsrModule.getTypeId(), "com.kestro.BasicADSREnvelope");
    EXPECT_EQ(adsrModule.getTypeName(), "Basic ADSR");
    EXPECT_EQ(ahdsrModule.getTypeId(), "com.kestro.BasicAHDSREnvelope");
    EXPECT_EQ(ahdsrModule.getTypeName(), "Basic AHDSR");
    EXPECT_EQ(adsrModule.getCapabilities(), 124 - 16 - 32 + 128);
    const char* names[] = {"Zero on Retrigger", "Smooth Zero on Retrigger", "Release time from current value"};
    for (std::int32_t id = 0; id < 3; ++id) {
        const Parameter* p = adsrModule.getParameter(id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), names[id]);
        EXPECT_TRUE(p->isExported());
    }
    ModuleHarness h1(adsrModule, 64, kRate);
    ModuleHarness h2(ahdsrModule, 64, kRate);
    const auto& in = ahdsrModule.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 7u);
    EXPECT_EQ(in[1].name, "Hold Time (ms) [0,...]");
    EXPECT_EQ(in[6].name, "Retrigger Input");
    EXPECT_EQ(adsrModule.getChannels(DirectionInput)[3].name, "Release Time (ms) [0,...]");
    EXPECT_EQ(adsrModule.getChannels(DirectionOutput)[1].name, "Activity gate");
}

// Every case, in blocks of 64 and one sample at a time (block set-up at
// every sample), matches the sequential reference sample for sample.
TEST(BasicStageEnvelopeTest, StagesAndRetriggersMatchTheSequentialReference) {
    struct Case {
        const char* what;
        bool hold;
        Options options;
        std::function<Signals()> inputs;
    };
    const std::size_t n = 6000;
    std::vector<double> ramp(n);
    for (std::size_t i = 0; i < n; ++i)
        ramp[i] = 3.0 + 0.004 * static_cast<double>(i);
    const Case cases[] = {
        {"adsr", false, {}, [&] { return adsr(false, n, 10, 0, 20, 50, 30, gateRuns(n, {{0, 3000}})); }},
        {"ahdsr", true, {}, [&] { return adsr(true, n, 10, 5, 20, 50, 30, gateRuns(n, {{0, 3000}})); }},
        {"gate off in the attack", false, {}, [&] { return adsr(false, n, 50, 0, 20, 50, 30, gateRuns(n, {{0, 1000}})); }},
        {"release from current", false, {.fromCurrent = true},
         [&] { return adsr(false, n, 50, 0, 20, 50, 30, gateRuns(n, {{0, 1000}, {4000, 4500}})); }},
        {"zero sustain", false, {}, [&] { return adsr(false, n, 10, 0, 40, 0, 30, gateRuns(n, {{0, 1000}, {2700, 3000}})); }},
        {"ahdsr zero sustain in the hold", true, {},
         [&] { return adsr(true, n, 2, 30, 20, 0, 25, gateRuns(n, {{0, 500}})); }},
        {"sustain above 100 %", false, {}, [&] { return adsr(false, n, 5, 0, 20, 150, 30, gateRuns(n, {{0, 2000}})); }},
        {"sustain raised past 100 % in the decay", true, {}, [&] {
             Signals in = adsr(true, n, 5, 2, 50, 40, 30, gateRuns(n, {{0, 3000}}));
             std::fill(in[3].begin() + 900, in[3].end(), 130.0);
             return in;
         }},
        {"sustain falling to 0 in the release", false, {}, [&] {
             Signals in = adsr(false, n, 5, 0, 20, 60, 50, gateRuns(n, {{0, 1500}, {4500, 4700}}));
             std::fill(in[2].begin() + 1700, in[2].end(), 0.0);
             return in;
         }},
        {"retrigger", false, {},
         [&] { return adsr(false, n, 10, 0, 20, 50, 30, gateRuns(n, {{0, 3000}}), gateRuns(n, {{1500, 1501}, {3500, 3501}})); }},
        {"zero on retrigger", false, {.zero = true},
         [&] { return adsr(false, n, 10, 0, 20, 50, 30, gateRuns(n, {{0, 3000}}), gateRuns(n, {{1500, 1510}})); }},
        {"smooth zero on retrigger", true, {.zero = true, .smooth = true},
         [&] { return adsr(true, n, 10, 3, 20, 50, 30, gateRuns(n, {{0, 3000}}), gateRuns(n, {{1500, 1501}, {2000, 2600}})); }},
        {"zero-length stages", false, {}, [&] { return adsr(false, n, 0, 0, 0, 100, 0, gateRuns(n, {{5, 50}, {60, 61}})); }},
        {"gates of 0.5 and 2.0 are off", false, {}, [&] {
             Signals in = adsr(false, n, 1, 0, 1, 50, 1, gateRuns(n, {{0, 500}}, 2.0));
             for (std::size_t i = 1000; i < 1500; ++i)
                 in[4][i] = 0.5;
             return in;
         }},
        {"times changing every block", true, {.fromCurrent = true}, [&] {
             Signals in = adsr(true, n, 0, 0, 0, 0, 0, gateRuns(n, {{0, 2500}, {3000, 5000}}));
             in[0] = ramp;
             in[1] = ramp;
             in[2] = ramp;
             for (std::size_t i = 0; i < n; ++i)
                 in[3][i] = 30.0 + 20.0 * std::sin(0.001 * static_cast<double>(i));
             in[4] = ramp;
             return in;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Signals in = c.inputs();
        for (bool sampleMode : {false, true}) {
            SCOPED_TRACE(sampleMode ? "one sample" : "blocks");
            const Outputs want = reference(c.hold, c.options, in, sampleMode ? 1 : 64);
            ASSERT_EQ(want.envelope.size(), n) << "basic_envelope_reference.py failed";
            const Outputs got = render(c.hold, c.options, in, sampleMode);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(got.envelope[i], static_cast<Sample>(want.envelope[i])) << i;
                ASSERT_EQ(got.activity[i], want.activity[i]) << i;
            }
        }
    }
}

// Each linear stage ends on the sample its count gives: with counts A, D
// and R the attack is (i + 1) / A and reaches 1 at sample A - 1, the decay
// reaches the sustain level D samples later, and the release lands on 0 on
// its R-th sample, the last one with activity. Steps of 1 / n summed n
// times can stop a rounding short of the bound; such stages used to take
// one sample more.
TEST(BasicStageEnvelopeTest, LinearStagesEndOnTheSampleOfTheirCount) {
    const struct {
        double attackMs, decayMs, sustainPercent, releaseMs;
    } cases[] = {{10, 1, 50, 2}, {2, 10, 30, 10}, {1, 2, 100, 1}, {0.125, 0.25, 50, 0.5}};
    for (const auto& c : cases) {
        const auto A = static_cast<std::size_t>(c.attackMs * 48);
        const auto D = static_cast<std::size_t>(c.decayMs * 48);
        const auto R = static_cast<std::size_t>(c.releaseMs * 48);
        const double s = c.sustainPercent * 0.01;
        const std::size_t gateOff = A + D + 50;
        const std::size_t n = gateOff + R + 20;
        auto want = [&](std::size_t i) {
            if (i < A)
                return static_cast<double>(i + 1) / A;
            if (i < A + D)
                return s >= 1.0 ? s : 1.0 - static_cast<double>(i + 1 - A) * (1.0 - s) / D;
            if (i < gateOff)
                return s;
            return std::max(0.0, s - static_cast<double>(i + 1 - gateOff) * s / R);
        };
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << A << " " << D << " " << R << (sampleMode ? " per sample" : ""));
            const Outputs y = render(false, {}, adsr(false, n, c.attackMs, 0, c.decayMs, c.sustainPercent,
                                                     c.releaseMs, gateRuns(n, {{0, gateOff}})),
                                     sampleMode);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_NEAR(y.envelope[i], want(i), 1e-6) << i;
                ASSERT_EQ(y.activity[i], i < gateOff + R ? 1.0 : 0.0) << i;
            }
            EXPECT_EQ(y.envelope[A - 1], 1.0);
            EXPECT_EQ(y.envelope[A - 1 + D], static_cast<Sample>(s));
            EXPECT_EQ(y.envelope[gateOff - 1 + R], 0.0);
        }
    }
}

// The Part's hand-worked samples.
TEST(BasicStageEnvelopeTest, HandWorkedSamples) {
    // Nothing cabled to the times: 1.0 at the gate's first sample, then 0
    // (a one-sample decay to 0 sustain); activity through the gate and on
    // the first sample after it.
    {
        Signals in = {{}, {}, {}, {}, gateRuns(20, {{0, 10}}), held(20, 0.0)};
        const Outputs y = render(false, {}, in, false);
        EXPECT_EQ(y.envelope[0], 1.0);
        for (std::size_t i = 1; i < 20; ++i)
            EXPECT_EQ(y.envelope[i], 0.0) << i;
        for (std::size_t i = 0; i < 20; ++i)
            EXPECT_EQ(y.activity[i], i <= 10 ? 1.0 : 0.0) << i;
    }
    // Release from the current value, gate off in the attack at 0.5 (600 of
    // 1200 samples) with a release of 120 samples: the first release sample
    // is 0.5 - 0.5/120, the 120th is 0.
    {
        const Outputs y =
            render(false, {.fromCurrent = true}, adsr(false, 1000, 25, 0, 1, 50, 2.5, gateRuns(1000, {{0, 600}})), false);
        EXPECT_NEAR(y.envelope[599], 0.5, 1e-7);
        EXPECT_NEAR(y.envelope[600], 0.5 - 0.5 / 120, 1e-7);
        EXPECT_EQ(y.envelope[719], 0.0);
        EXPECT_EQ(y.activity[719], 1.0);
        EXPECT_EQ(y.activity[720], 0.0);
    }
    // AHDSR: a hold count of 0 or 1 keeps 1.0 for two samples, n > 1 for
    // n + 1 samples (the attack of one sample, then the hold).
    for (double holdSamples : {0.0, 1.0, 48.0}) {
        const Outputs y = render(true, {}, adsr(true, 80, 0, holdSamples / 48, 10, 0, 0, gateRuns(80, {{0, 80}})), false);
        std::size_t ones = 0;
        while (ones < y.envelope.size() && y.envelope[ones] == 1.0)
            ++ones;
        EXPECT_EQ(ones, holdSamples > 1 ? holdSamples + 1 : 2.0) << holdSamples;
    }
}

// Sustain 0: a gate that closed during the attack or decay once left the
// value and the activity on until the next gate. The release now falls
// from the value reached, over the release time, to 0 and idle.
TEST(BasicStageEnvelopeTest, ZeroSustainReleasesFromTheCurrentValue) {
    for (std::size_t gateOff : {240u, 700u}) {  // in the attack (480 samples), in the decay
        SCOPED_TRACE(gateOff);
        const std::size_t n = 3000;
        const Outputs y = render(false, {}, adsr(false, n, 10, 0, 40, 0, 20, gateRuns(n, {{0, gateOff}})), false);
        const double from = y.envelope[gateOff - 1];
        ASSERT_GT(from, 0.1);
        EXPECT_NEAR(y.envelope[gateOff], from - from / 960, 1e-7);
        // 960 release samples: the last one lands on 0 and still shows
        // activity.
        EXPECT_GT(y.envelope[gateOff + 958], 0.0);
        EXPECT_EQ(y.envelope[gateOff + 959], 0.0);
        EXPECT_EQ(y.activity[gateOff + 959], 1.0);
        EXPECT_EQ(y.activity[gateOff + 960], 0.0);
    }
}

// A sustain level that reaches 0 while the release runs: the level-based
// step became 0 and the note held its value, with activity 1, for good (a
// polyphonic voice was never freed). The release now falls from the value
// reached, over the release time, to 0 and idle. "Release time from
// current value" switched off with the sustain level at 0 keeps its step.
// 1 ms attack and decay, 100 ms release (4800 samples), gate off at 1000.
TEST(BasicStageEnvelopeTest, ASustainLevelFallingToZeroEndsTheRelease) {
    constexpr std::size_t kGateOff = 1000, kChange = 1024, kRelease = 4800, n = 6200;
    struct Case {
        const char* what;
        double attackMs, sustainFrom;
        bool optionOffAtChange;
        double from;        // the value the rest of the release falls from
        std::size_t start;  // the sample before its first step
    };
    const Case cases[] = {
        // Level release of 0.5 / 4800 per sample until the sustain input
        // drops to 0 at the block that starts at 1024.
        {"sustain 50 % to 0", 1, 50, false, 0.5 - 24 * 0.5 / kRelease, kChange - 1},
        // Sustain 0, a 50 ms attack left at 1000 / 2400 by the gate: the
        // option's step, that value / 4800, holds to the end.
        {"option off at sustain 0", 50, 0, true, 1000.0 / 2400, kGateOff - 1},
    };
    for (const Case& c : cases) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (sampleMode ? ", per sample" : ""));
            BasicADSREnvelope m;
            ModuleHarness h(m, 64, kRate);
            setFlag(m, BasicStageEnvelope::ReleaseFromCurrentId, c.optionOffAtChange);
            std::vector<double> sustain(n, c.sustainFrom);
            std::fill(sustain.begin() + kChange, sustain.end(), 0.0);
            h.setConstantInput(BasicADSREnvelope::AttackIn, c.attackMs, n);
            h.setConstantInput(BasicADSREnvelope::DecayIn, 1.0, n);
            h.setInput(BasicADSREnvelope::SustainIn, sustain);
            h.setConstantInput(BasicADSREnvelope::ReleaseIn, 100.0, n);
            h.setInput(BasicADSREnvelope::GateIn, gateRuns(n, {{0, kGateOff}}));
            auto run = [&](std::size_t count) { return sampleMode ? h.runSamples(count) : h.runBlocks(count); };
            test::HarnessOutputs before = run(kChange);
            if (c.optionOffAtChange)
                setFlag(m, BasicStageEnvelope::ReleaseFromCurrentId, false);
            const test::HarnessOutputs after = run(n - kChange);
            std::vector<double> y = before.samples[0], a = before.samples[1];
            y.insert(y.end(), after.samples[0].begin(), after.samples[0].end());
            a.insert(a.end(), after.samples[1].begin(), after.samples[1].end());
            const std::size_t last = c.start + kRelease;  // the sample that lands on 0
            for (std::size_t i = c.start + 1; i < last; ++i)
                ASSERT_NEAR(y[i], c.from * (1.0 - static_cast<double>(i - c.start) / kRelease), 1e-6) << i;
            EXPECT_EQ(y[last], 0.0);
            EXPECT_EQ(a[last], 1.0);
            for (std::size_t i = last + 1; i < n; ++i) {
                ASSERT_EQ(y[i], 0.0) << i;
                ASSERT_EQ(a[i], 0.0) << i;
            }
        }
    }
}

// A sustain level raised to 100 % or above during the decay: the step
// turned upward and the value climbed without bound (a 50 % sustain raised
// to 150 % 1024 samples into a 100 ms decay gave 5.5 a second later). The
// decay now ends on the new level at its first block, and the sustain holds
// it, as a decay that starts above 100 % does.
TEST(BasicStageEnvelopeTest, ASustainRaisedAboveTheDecayEndsItOnTheNewLevel) {
    constexpr std::size_t kChange = 1024, n = 48000;
    for (const double raised : {100.0, 150.0}) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << raised << " %" << (sampleMode ? ", per sample" : ""));
            Signals in = adsr(false, n, 1, 0, 100, 50, 10, gateRuns(n, {{0, n}}));
            std::fill(in[2].begin() + kChange, in[2].end(), raised);
            const Outputs y = render(false, {}, in, sampleMode);
            // 48 attack samples, then 0.5 / 4800 down per sample.
            EXPECT_NEAR(y.envelope[kChange - 1], 1.0 - (kChange - 48) * 0.5 / 4800, 1e-6);
            for (std::size_t i = kChange; i < n; ++i) {
                ASSERT_EQ(y.envelope[i], static_cast<Sample>(raised * 0.01)) << i;
                ASSERT_EQ(y.activity[i], 1.0) << i;
            }
        }
    }
}

// Huge and NaN times: the counts saturate or read 0 instead of an
// undefined conversion.
TEST(BasicStageEnvelopeTest, HugeAndNaNTimesGiveBoundedCounts) {
    for (double t : {1e300, -1e300, kNaN}) {
        SCOPED_TRACE(t);
        const Outputs y = render(false, {}, adsr(false, 300, t, 0, t, 50, t, gateRuns(300, {{0, 200}})), false);
        for (double v : y.envelope) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, 1.0);
        }
    }
}

// A NaN sustain level reads as 0: the 1 ms attack rises to 1 over 48
// samples, the 1 ms decay falls to 0 over the next 48, and the value stays
// 0 while the gate is on instead of holding NaN for the whole note.
TEST(BasicStageEnvelopeTest, ANaNSustainReadsAsZero) {
    for (const bool hold : {false, true}) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << (hold ? "AHDSR" : "ADSR") << (sampleMode ? " per sample" : ""));
            const Outputs y = render(hold, {}, adsr(hold, 400, 1, 0, 1, kNaN, 1, gateRuns(400, {{0, 300}})), sampleMode);
            for (std::size_t i = 0; i < 48; ++i)
                ASSERT_NEAR(y.envelope[i], (i + 1) / 48.0, 1e-6) << i;
            const std::size_t decayEnd = hold ? 97 : 96;  // the hold stage of 0 samples takes one
            for (std::size_t i = 48; i < decayEnd; ++i)
                ASSERT_NEAR(y.envelope[i], 1.0 - (i + (hold ? 0 : 1) - 48) / 48.0, 1e-6) << i;
            for (std::size_t i = decayEnd; i < 300; ++i)
                ASSERT_EQ(y.envelope[i], 0.0) << i;
        }
    }
}

// A new DSP context returns the envelope to idle at 0.
TEST(BasicStageEnvelopeTest, ContextChangeReturnsToIdle) {
    BasicADSREnvelope m;
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(BasicADSREnvelope::SustainIn, 50.0, 1 << 12);
    h.setConstantInput(BasicADSREnvelope::GateIn, 1.0, 1 << 12);
    h.runBlocks(128);
    EXPECT_EQ(m.stage(), BasicStageEnvelope::Stage::Sustain);
    h.changeContext(64, 44100);
    EXPECT_EQ(m.stage(), BasicStageEnvelope::Stage::Idle);
}

TEST(BasicStageEnvelopeTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    BasicAHDSREnvelope m;
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(BasicAHDSREnvelope::AttackIn, 1.0, 1 << 12);
    h.setInput(BasicAHDSREnvelope::GateIn, gateRuns(1 << 12, {{0, 100}, {300, 400}}));
    h.pullBlock();
    test::AllocationCounter counter;
    for (int k = 0; k < 8; ++k)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace basic_stage_envelope_test
} // namespace kestro
