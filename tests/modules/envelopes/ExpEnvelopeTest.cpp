#include "modules/envelopes/BasicExpEnvelope.h"
#include "modules/envelopes/ExpEnvelope.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {
namespace exp_envelope_test {

using test::ModuleHarness;

constexpr bool kDouble = std::is_same_v<Sample, double>;
// The factors worked out in closed form, exp(ln 0.01 / ((T + 1) x 48)) at
// 48 kHz (envelope_reference.py recomputes them).
constexpr double kFactor100ms = 0.9990505396809627;
constexpr double kFactor0ms = 0.9085175756516868;
constexpr double kFactor100msAt96k = 0.9995251571025927;
constexpr double kFactor50ms = 0.9981205713705819;

std::vector<double> pulse(std::size_t n, std::size_t at, double v = 1.0) {
    std::vector<double> x(n, 0.0);
    x[at] = v;
    return x;
}

void setDecay(ExpEnvelope& m, double ms) {
    Parameter* p = m.getParameter(ExpEnvelope::DecayId);
    p->setValue(ms);
    m.parameterChanged(ExpEnvelope::DecayId, p);
}

// y[n] = k^(n - trigger) after a one-sample trigger; the relative error of
// float samples and of k^n grows with n.
void expectDecay(const std::vector<double>& y, std::size_t from, double k) {
    for (std::size_t n = from; n < y.size(); ++n) {
        const double want = std::pow(k, static_cast<double>(n - from));
        ASSERT_NEAR(y[n], want, want * (kDouble ? 1e-12 : 1e-6)) << n;
    }
}

TEST(ExpEnvelopeTest, IdentityPortsAndParameter) {
    ExpEnvelope m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.ExpEnvelope");
    EXPECT_EQ(m.getTypeName(), "Exponential Envelope");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    const Parameter* p = m.getParameter(ExpEnvelope::DecayId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Decay");
    EXPECT_EQ(p->getUnit(), "ms");
    EXPECT_EQ(p->getMax(), 60000.0);
    EXPECT_TRUE(p->isExported());
    EXPECT_TRUE(p->getFlagB());
    ModuleHarness h(m);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Trigger Input");
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Envelope Output");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "Activity Gate");

    BasicExpEnvelope b;
    EXPECT_EQ(b.getTypeId(), "com.kestro.BasicExpEnvelope");
    EXPECT_EQ(b.getTypeName(), "Basic Exponential Envelope");
    EXPECT_EQ(b.getCapabilities(), (124 & ~(16 | 32)) | 128);
    EXPECT_EQ(b.getGuiState(), 2);
    ModuleHarness hb(b);
    EXPECT_EQ(b.getChannels(DirectionInput)[1].name, "Decay Time (ms) [0,...]");
}

// At 48 kHz and 100 ms the output is 1 % 4848 samples after the trigger.
TEST(ExpEnvelopeTest, FallsToOnePercentInTheDecayTimePlusOneMillisecond) {
    ExpEnvelope m;
    ModuleHarness h(m, 64, 48000);
    EXPECT_DOUBLE_EQ(m.getDecayFactor(), kFactor100ms);
    // 1e-4 comes after twice the time.
    h.setInput(ExpEnvelope::TriggerIn, pulse(10000, 3));
    const auto out = h.runBlocks(10000);
    const auto& y = out.samples[0];
    for (std::size_t n = 0; n < 3; ++n)
        EXPECT_EQ(y[n], 0.0);
    expectDecay(y, 3, kFactor100ms);
    EXPECT_NEAR(y[3 + 4848], 0.01, kDouble ? 1e-14 : 1e-8);
    // The activity turns 0 one sample before the output reaches 0.0001:
    // k^9696 is 1e-4 itself (twice 4848 samples), so the last active sample
    // outputs k^9694, or k^9695 when the product rounds just above 1e-4.
    std::size_t lastActive = 0;
    for (std::size_t n = 0; n < y.size(); ++n)
        if (out.samples[1][n] == 1.0)
            lastActive = n;
    EXPECT_TRUE(lastActive - 3 == 9694 || lastActive - 3 == 9695) << lastActive;
    for (std::size_t n = 3; n < lastActive; ++n)
        ASSERT_EQ(out.samples[1][n], 1.0) << n;
    if (kDouble) {  // float samples round the level itself to 1e-4
        EXPECT_GT(y[lastActive + 1], 0.0001);
        EXPECT_LE(y[lastActive + 2], 0.0001);
    }
}

// 0 ms still decays over one millisecond; the basic variant's unconnected
// decay input reads as 0 ms.
TEST(ExpEnvelopeTest, ZeroDecayTakesOneMillisecond) {
    ExpEnvelope m;
    setDecay(m, 0.0);
    ModuleHarness h(m, 64, 48000);
    EXPECT_DOUBLE_EQ(m.getDecayFactor(), kFactor0ms);
    h.setInput(ExpEnvelope::TriggerIn, pulse(128, 0));
    expectDecay(h.runBlocks(128).samples[0], 0, kFactor0ms);

    BasicExpEnvelope b;
    ModuleHarness hb(b, 64, 48000);
    hb.setInput(BasicExpEnvelope::TriggerIn, pulse(128, 0));
    const auto y = hb.runBlocks(128).samples[0];
    expectDecay(y, 0, kFactor0ms);
    EXPECT_NEAR(y[48], 0.01, kDouble ? 1e-14 : 1e-8);
}

// Any non-zero sample sets the level to 1; a held trigger holds it there.
TEST(ExpEnvelopeTest, TriggersOfAnySignRestartAndHold) {
    std::vector<double> x(300, 0.0);
    x[10] = -0.5;
    x[100] = x[101] = x[102] = 2.0;
    ExpEnvelope m;
    ModuleHarness h(m, 64, 48000);
    h.setInput(ExpEnvelope::TriggerIn, x);
    const auto y = h.runBlocks(300).samples[0];
    EXPECT_EQ(y[10], 1.0);
    EXPECT_LT(y[99], 1.0);
    EXPECT_EQ(y[100], 1.0);
    EXPECT_EQ(y[102], 1.0);
    expectDecay(std::vector<double>(y.begin() + 102, y.end()), 0, kFactor100ms);
}

// A stored "Decay" below 0 is read as its magnitude: below -1 ms the
// factor would exceed 1 and the envelope grow without bound. NaN reads as 0.
TEST(ExpEnvelopeTest, NegativeOrNaNDecayStaysBounded) {
    const struct {
        double ms;
        double factor;
    } cases[] = {{-50.0, kFactor50ms}, {-1e6, std::exp(-4.605170185988091 / (1e6 + 1) / 48)},
                 {std::numeric_limits<double>::quiet_NaN(), kFactor0ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        ExpEnvelope m;
        setDecay(m, c.ms);
        ModuleHarness h(m, 64, 48000);
        EXPECT_DOUBLE_EQ(m.getDecayFactor(), c.factor);
        h.setInput(ExpEnvelope::TriggerIn, pulse(256, 0));
        const auto y = h.runBlocks(256).samples[0];
        for (double v : y)
            ASSERT_LE(v, 1.0);

        BasicExpEnvelope b;
        ModuleHarness hb(b, 64, 48000);
        hb.setInput(BasicExpEnvelope::TriggerIn, pulse(256, 0));
        hb.setConstantInput(BasicExpEnvelope::DecayIn, c.ms, 256);
        expectDecay(hb.runBlocks(256).samples[0], 0, c.factor);
    }
}

// The basic variant reads its decay time from each block's first sample in
// block form and at every sample in the one-sample form.
TEST(ExpEnvelopeTest, BasicDecayInputPerBlockOrPerSample) {
    std::vector<double> ms(128, -100.0);
    for (std::size_t i = 1; i < 64; ++i)
        ms[i] = 0.0;
    for (const bool sampleMode : {false, true}) {
        BasicExpEnvelope b;
        ModuleHarness h(b, 64, 48000);
        h.setInput(BasicExpEnvelope::TriggerIn, pulse(128, 0));
        h.setInput(BasicExpEnvelope::DecayIn, ms);
        const auto y = (sampleMode ? h.runSamples(128) : h.runBlocks(128)).samples[0];
        if (!sampleMode) {
            expectDecay(y, 0, kFactor100ms);
            continue;
        }
        EXPECT_NEAR(y[1], kFactor100ms, 1e-7);
        for (std::size_t n = 2; n < 65; ++n)
            ASSERT_NEAR(y[n] / y[n - 1], kFactor0ms, kDouble ? 1e-12 : 1e-6) << n;
    }
}

// start silences both; a new context silences the parameter variant and
// gives both the factor of the new rate, while the basic one keeps its level.
TEST(ExpEnvelopeTest, StartAndNewContexts) {
    ExpEnvelope m;
    BasicExpEnvelope b;
    ModuleHarness h(m, 64, 48000);
    ModuleHarness hb(b, 64, 48000);
    for (ModuleHarness* x : {&h, &hb}) {
        x->setInput(0, pulse(64, 0));
        x->runBlocks(64);
    }
    m.start();
    b.start();
    EXPECT_EQ(h.runBlocks(64).samples[0][0], 0.0);
    EXPECT_EQ(hb.runBlocks(64).samples[0][0], 0.0);

    h.setInput(0, pulse(256, 128));
    hb.setInput(0, pulse(256, 128));
    hb.setConstantInput(BasicExpEnvelope::DecayIn, 100.0, 1000);
    h.runBlocks(192);
    hb.runBlocks(192);
    h.changeContext(64, 96000);
    hb.changeContext(64, 96000);
    EXPECT_DOUBLE_EQ(m.getDecayFactor(), kFactor100msAt96k);
    const auto y = h.runBlocks(64).samples[0];
    EXPECT_EQ(y[0], 0.0);
    const auto yb = hb.runBlocks(64).samples[0];
    EXPECT_NEAR(yb[1] / yb[0], kFactor100msAt96k, kDouble ? 1e-12 : 1e-6);
    EXPECT_NEAR(yb[0], std::pow(kFactor100ms, 192), kDouble ? 1e-12 : 1e-6);
}

TEST(ExpEnvelopeTest, OneSampleFormMatchesBlocks) {
    std::vector<double> x(700, 0.0);
    for (std::size_t i : {5u, 6u, 200u, 333u, 334u, 335u, 600u})
        x[i] = i % 2 ? 1.0 : -0.25;
    ExpEnvelope m1, m2;
    ModuleHarness h1(m1, 64, 44100), h2(m2, 64, 44100);
    h1.setInput(0, x);
    h2.setInput(0, x);
    const auto a = h1.runBlocks(700);
    const auto s = h2.runSamples(700);
    EXPECT_EQ(a.samples[0], s.samples[0]);
    EXPECT_EQ(a.samples[1], s.samples[1]);

    BasicExpEnvelope b1, b2;
    ModuleHarness g1(b1, 64, 44100), g2(b2, 64, 44100);
    for (ModuleHarness* g : {&g1, &g2}) {
        g->setInput(0, x);
        g->setConstantInput(BasicExpEnvelope::DecayIn, 20.0, 700);
    }
    const auto ba = g1.runBlocks(700);
    const auto bs = g2.runSamples(700);
    EXPECT_EQ(ba.samples[0], bs.samples[0]);
    EXPECT_EQ(ba.samples[1], bs.samples[1]);
}

TEST(ExpEnvelopeTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    ExpEnvelope m;
    BasicExpEnvelope b;
    ModuleHarness h(m), hb(b);
    h.setInput(0, pulse(640, 70));
    hb.setInput(0, pulse(640, 70));
    std::vector<double> ms(640);
    for (std::size_t i = 0; i < ms.size(); ++i)
        ms[i] = static_cast<double>(i);
    hb.setInput(BasicExpEnvelope::DecayIn, ms);
    h.pullBlock();
    hb.pullBlock();
    test::AllocationCounter counter;
    for (int k = 0; k < 9; ++k) {
        h.pullBlock();
        hb.pullBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace exp_envelope_test
} // namespace kestro
