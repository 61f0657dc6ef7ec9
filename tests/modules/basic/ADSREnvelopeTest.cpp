#include "modules/basic/ADSREnvelope.h"
#include "modules/basic/AHDSREnvelope.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestro {
namespace adsr_envelope_test {

using test::ModuleHarness;

// 8 samples per millisecond: stage times in eighths of a millisecond give
// whole sample counts, and the test levels below are exact binary fractions.
constexpr std::int32_t kRate = 8000;
// Float samples round every output.
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;

void setParameter(Vorbel& module, std::int32_t id, double value) {
    Parameter* p = module.getParameter(id);
    ASSERT_NE(p, nullptr);
    if (p->getType() == TypeBool)
        p->setValue(value != 0.0);
    else
        p->setValue(value);
    module.parameterChanged(id, p);
}

// Settings in ADSR terms; holdMs only reaches the AHDSR.
struct EnvelopeSettings {
    double attackMs = 0.5;   // 4 samples
    double holdMs = 1.0;     // 8 samples
    double decayMs = 1.0;    // 8 samples
    double sustain = 50.0;   // percent
    double releaseMs = 16.0; // 128 samples
    bool zeroOnRetrigger = false;
    bool smoothZero = false;
    bool releaseFromCurrent = false;
};

// Builds either envelope with the settings; ids of the AHDSR are shifted
// from "Hold" on.
std::unique_ptr<Vorbel> makeEnvelope(bool hold, const EnvelopeSettings& s) {
    std::unique_ptr<Vorbel> m;
    if (hold)
        m = std::make_unique<AHDSREnvelope>();
    else
        m = std::make_unique<ADSREnvelope>();
    const std::int32_t shift = hold ? 1 : 0;
    setParameter(*m, 0, s.attackMs);
    if (hold)
        setParameter(*m, AHDSREnvelope::HoldId, s.holdMs);
    setParameter(*m, ADSREnvelope::DecayId + shift, s.decayMs);
    setParameter(*m, ADSREnvelope::SustainId + shift, s.sustain);
    setParameter(*m, ADSREnvelope::ReleaseId + shift, s.releaseMs);
    setParameter(*m, ADSREnvelope::ZeroOnRetriggerId + shift, s.zeroOnRetrigger);
    setParameter(*m, ADSREnvelope::SmoothZeroOnRetriggerId + shift, s.smoothZero);
    setParameter(*m, ADSREnvelope::ReleaseFromCurrentId + shift, s.releaseFromCurrent);
    return m;
}

// A gate that is on (1.0) from `from` for `count` samples, within `total`.
std::vector<double> pulse(std::size_t total, std::size_t from, std::size_t count, double level = 1.0) {
    std::vector<double> g(total, 0.0);
    for (std::size_t i = from; i < from + count && i < total; ++i)
        g[i] = level;
    return g;
}

TEST(ADSREnvelopeTest, IdentityPortsAndParameters) {
    struct ParameterCase {
        const char* name;
        ParameterType type;
        ParameterGuiKind kind;
        double value, min, max;
        const char* unit;
    };
    const ParameterCase times[] = {
        {"Attack", TypeDouble, GuiSlider, 5, 0.2, 60000, "ms"},
        {"Hold", TypeDouble, GuiSlider, 5, 0.2, 60000, "ms"},
        {"Decay", TypeDouble, GuiSlider, 5, 1, 60000, "ms"},
        {"Sustain", TypeDouble, GuiSlider, 75, 0, 100, "%"},
        {"Release", TypeDouble, GuiSlider, 10, 10, 60000, "ms"},
        {"Zero on Retrigger", TypeBool, GuiCheckbox, 0, 0, 1, ""},
        {"Smooth Zero on Retrigger", TypeBool, GuiCheckbox, 0, 0, 1, ""},
        {"Release time from current value", TypeBool, GuiCheckbox, 0, 0, 1, ""},
    };
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "AHDSR" : "ADSR");
        std::unique_ptr<Vorbel> m =
            hold ? std::unique_ptr<Vorbel>(new AHDSREnvelope) : std::unique_ptr<Vorbel>(new ADSREnvelope);
        EXPECT_EQ(m->getTypeId(), hold ? "com.kestro.AHDSREnvelope" : "com.kestro.ADSREnvelope");
        EXPECT_EQ(m->getTypeName(), hold ? "AHDSR" : "ADSR");
        EXPECT_EQ(m->getCapabilities(), 124 | CapSampleMode);
        std::int32_t id = 0;
        for (const ParameterCase& c : times) {
            if (!hold && std::string(c.name) == "Hold")
                continue;
            SCOPED_TRACE(c.name);
            Parameter* p = m->getParameter(id++);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->getName(), c.name);
            EXPECT_EQ(p->getType(), c.type);
            EXPECT_EQ(p->getGuiKind(), c.kind);
            EXPECT_TRUE(p->isExported());
            EXPECT_TRUE(p->getFlagB());
            EXPECT_EQ(p->getCurve(), CurveLinear);
            double v = -1;
            p->getValue(v);
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(p->getMin(), c.min);
            EXPECT_EQ(p->getMax(), c.max);
            EXPECT_EQ(p->getUnit(), c.unit);
            if (c.type == TypeDouble) {
                EXPECT_EQ(p->getStep(), 0.01);
                EXPECT_EQ(p->getPrecision(), 3);
            }
        }
        EXPECT_EQ(m->getParameter(id), nullptr);

        ModuleHarness h(*m, 64, kRate);
        const auto& in = m->getChannels(DirectionInput);
        const auto& out = m->getChannels(DirectionOutput);
        ASSERT_EQ(in.size(), 2u);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(in[0].name, "Gate Input");
        EXPECT_EQ(in[1].name, "Retrigger Input");
        EXPECT_EQ(out[0].name, "Envelope Output");
        EXPECT_EQ(out[1].name, "Activity gate");
    }
}

TEST(ADSREnvelopeTest, StageSampleCountsAreTruncatedProducts) {
    struct Case {
        std::int32_t rate;
        double attack, hold, decay, release;
        std::int32_t a, h, d, r;
    };
    const Case cases[] = {
        {8000, 0.5, 1.0, 1.0, 16.0, 4, 8, 8, 128},
        {48000, 0.2, 0.2, 1.0, 10.0, 9, 9, 48, 480},
        {44100, 5.0, 5.0, 5.0, 10.0, 220, 220, 220, 441},
        {400, 0.2, 0.2, 1.0, 10.0, 0, 0, 0, 4},
        // The parameters are not range-checked: nothing below 0 samples.
        {8000, -3.0, std::numeric_limits<double>::quiet_NaN(), -1.0, -10.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        AHDSREnvelope m;
        setParameter(m, AHDSREnvelope::AttackId, c.attack);
        setParameter(m, AHDSREnvelope::HoldId, c.hold);
        setParameter(m, AHDSREnvelope::DecayId, c.decay);
        setParameter(m, AHDSREnvelope::ReleaseId, c.release);
        ModuleHarness h(m, 64, c.rate);
        EXPECT_EQ(m.core().attackSamples(), c.a);
        EXPECT_EQ(m.core().holdSamples(), c.h);
        EXPECT_EQ(m.core().decaySamples(), c.d);
        EXPECT_EQ(m.core().releaseSamples(), c.r);
    }
}

TEST(ADSREnvelopeTest, OnlyAGateOfExactlyOneStartsTheEnvelope) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double level : {0.999, 2.0, 0.5, -1.0, 1.0000001, nan, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(level);
        auto m = makeEnvelope(false, {});
        ModuleHarness h(*m, 16, kRate);
        h.setInput(0, std::vector<double>(64, level));
        h.setInput(1, std::vector<double>(64, 1.0));
        const auto out = h.runBlocks(64);
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(out.samples[0][i], 0.0) << i;
            ASSERT_EQ(out.samples[1][i], 0.0) << i;
        }
    }
    auto m = makeEnvelope(false, {});
    ModuleHarness h(*m, 16, kRate);
    h.setInput(0, std::vector<double>(16, 1.0));
    EXPECT_EQ(h.runBlocks(16).samples[0][0], 0.25);
}

// Gate on for 40 samples, then off: 4 attack samples to 1.0, 8 decay samples
// to 0.5 (AHDSR: 8 more samples at 1.0 first), sustain, then 128 release
// samples of 2^-8 each down to 0.
TEST(ADSREnvelopeTest, StagesLastTheirSampleCounts) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "AHDSR" : "ADSR");
        auto m = makeEnvelope(hold, {});
        ModuleHarness h(*m, 32, kRate);
        const std::size_t total = 256;
        h.setInput(0, pulse(total, 0, 40));
        const auto out = h.runBlocks(total);
        const auto& v = out.samples[0];
        const auto& a = out.samples[1];

        std::vector<double> expected;
        for (int i = 1; i <= 4; ++i)
            expected.push_back(0.25 * i);
        if (hold)
            expected.insert(expected.end(), 8, 1.0);
        for (int i = 1; i <= 8; ++i)
            expected.push_back(1.0 - 0.0625 * i);
        while (expected.size() < 40)
            expected.push_back(0.5);
        for (int i = 1; i <= 128; ++i)
            expected.push_back(0.5 - i / 256.0);
        ASSERT_EQ(expected.back(), 0.0);
        for (std::size_t i = 0; i < total; ++i) {
            const double want = i < expected.size() ? expected[i] : 0.0;
            ASSERT_EQ(v[i], want) << i;
            // The sample that reaches 0 is still active.
            ASSERT_EQ(a[i], i < expected.size() ? 1.0 : 0.0) << i;
        }
    }
}

// Stage counts whose steps add up a rounding short of their bound (ten
// steps of 0.1 make 0.9999999999999999): each stage still ends on its own
// last sample, so the next starts on time.
TEST(ADSREnvelopeTest, StagesEndOnTheSampleOfTheirCountWhateverTheRounding) {
    struct Case {
        std::int32_t rate;
        double attackMs, decayMs, sustain, releaseMs;
        std::size_t a, d, r;  // the stages' sample counts
    };
    const Case cases[] = {
        {8000, 1.25, 12.5, 30.0, 6.0, 10, 100, 48},
        {44100, 1.0, 1.0, 60.0, 1.0, 44, 44, 44},
        {44100, 5.0, 5.0, 30.0, 10.0, 220, 220, 441},
        {48000, 0.2, 1.0, 50.0, 10.0, 9, 48, 480},
    };
    for (const Case& c : cases) {
        for (const bool blocks : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, A " << c.a << (blocks ? ", blocks" : ", samples"));
            EnvelopeSettings s;
            s.attackMs = c.attackMs;
            s.decayMs = c.decayMs;
            s.sustain = c.sustain;
            s.releaseMs = c.releaseMs;
            auto m = makeEnvelope(false, s);
            ModuleHarness h(*m, 64, c.rate);
            const std::size_t gateEnd = c.a + c.d + 20;
            const std::size_t total = gateEnd + c.r + 8;
            h.setInput(0, pulse(total, 0, gateEnd));
            const auto out = blocks ? h.runBlocks(total) : h.runSamples(total);
            const auto& v = out.samples[0];
            const auto& active = out.samples[1];
            const auto sustain = static_cast<Sample>(c.sustain * 0.01);
            EXPECT_LT(v[c.a - 2], 1.0);
            EXPECT_EQ(v[c.a - 1], 1.0);
            EXPECT_LT(v[c.a], 1.0) << "the decay starts on the sample after the attack";
            EXPECT_GT(v[c.a + c.d - 2], sustain);
            EXPECT_EQ(v[c.a + c.d - 1], sustain);
            EXPECT_GT(v[gateEnd + c.r - 2], 0.0);
            EXPECT_EQ(v[gateEnd + c.r - 1], 0.0);
            EXPECT_EQ(active[gateEnd + c.r - 1], 1.0);
            EXPECT_EQ(active[gateEnd + c.r], 0.0) << "the release ends on its count";
        }
    }
}

TEST(ADSREnvelopeTest, HoldKeepsTheTopForItsSampleCountButAtLeastOne) {
    struct Case {
        bool hold;
        double holdMs;
        std::size_t ones;  // samples at 1.0, the one that reached it included
    };
    const Case cases[] = {
        {false, 0, 1},
        {true, 1.0, 1 + 8},
        {true, 0.25, 1 + 2},
        {true, 0.125, 1 + 1},
        {true, 0.0, 1 + 1},  // no hold samples: still one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hold << " " << c.holdMs);
        EnvelopeSettings s;
        s.holdMs = c.holdMs;
        auto m = makeEnvelope(c.hold, s);
        ModuleHarness h(*m, 64, kRate);
        h.setInput(0, std::vector<double>(64, 1.0));
        const auto v = h.runBlocks(64).samples[0];
        std::size_t ones = 0;
        for (double x : v)
            ones += x == 1.0;
        EXPECT_EQ(ones, c.ones);
        EXPECT_EQ(v[3], 1.0);
        EXPECT_LT(v[3 + c.ones], 1.0);
    }
}

TEST(ADSREnvelopeTest, RetriggerInput) {
    auto m = makeEnvelope(false, {});
    ModuleHarness h(*m, 8, kRate);
    // 0..7: retrigger alone in Idle; 8..: gate on, retrigger at 10; gate off
    // at 24 with the retrigger still on; retrigger alone again at 30.
    std::vector<double> gate = pulse(64, 8, 16);
    std::vector<double> retrigger = pulse(64, 0, 8);
    retrigger[10] = 1.0;
    retrigger[24] = 1.0;
    retrigger[30] = 1.0;
    h.setInput(0, gate);
    h.setInput(1, retrigger);
    const auto out = h.runBlocks(64);
    const auto& v = out.samples[0];
    for (std::size_t i = 0; i < 8; ++i)
        ASSERT_EQ(v[i], 0.0) << i;
    EXPECT_EQ(v[8], 0.25);
    EXPECT_EQ(v[9], 0.5);
    EXPECT_EQ(v[10], 0.75);  // an attack step from the current value
    EXPECT_EQ(v[11], 1.0);
    // 24: the gate is off, so the release starts whatever the retrigger says.
    EXPECT_EQ(v[23], 0.5);
    EXPECT_EQ(v[24], 0.5 - 1 / 256.0);
    // 30: in Release a retrigger with the gate off is one attack step ...
    const double before = v[29];
    EXPECT_EQ(v[30], before + 0.25);
    // ... and the next sample, gate still off, releases again.
    EXPECT_EQ(v[31], v[30] - 1 / 256.0);
    EXPECT_EQ(out.samples[1][31], 1.0);
}

TEST(ADSREnvelopeTest, ZeroOnRetriggerRestartsFromZero) {
    EnvelopeSettings s;
    s.zeroOnRetrigger = true;
    auto m = makeEnvelope(false, s);
    ModuleHarness h(*m, 8, kRate);
    std::vector<double> retrigger(32, 0.0);
    retrigger[20] = 1.0;
    h.setInput(0, std::vector<double>(32, 1.0));
    h.setInput(1, retrigger);
    const auto out = h.runBlocks(32);
    EXPECT_EQ(out.samples[0][19], 0.5);
    EXPECT_EQ(out.samples[0][20], 0.25);
    EXPECT_EQ(out.samples[0][21], 0.5);
    EXPECT_EQ(out.samples[1][20], 1.0);
}

// Both flags: the value fades down through the context's 6 ms quarter-sine
// table with the activity at 0, ending on a sample at 0 once it is at or
// below one attack step or the table is through; the attack follows.
TEST(ADSREnvelopeTest, SmoothZeroFadesBeforeTheAttack) {
    struct Case {
        double sustain;
        double attackMs;
    };
    // A high sustain with a short attack runs into the value limit; a tiny
    // attack step lets the whole table run.
    const Case cases[] = {{100.0, 0.5}, {50.0, 0.5}, {100.0, 2000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sustain << " " << c.attackMs);
        EnvelopeSettings s;
        s.zeroOnRetrigger = true;
        s.smoothZero = true;
        s.sustain = c.sustain;
        s.attackMs = c.attackMs;
        s.decayMs = 0.125;
        auto m = makeEnvelope(false, s);
        ModuleHarness h(*m, 16, kRate);
        const std::size_t total = 2 * 16000 + 200;
        const std::size_t at = total - 100;
        std::vector<double> retrigger(total, 0.0);
        retrigger[at] = 1.0;
        h.setInput(0, std::vector<double>(total, 1.0));
        h.setInput(1, retrigger);
        const auto out = h.runBlocks(total);
        const auto& v = out.samples[0];
        const auto& a = out.samples[1];

        const double level = c.sustain / 100.0;
        ASSERT_EQ(v[at - 1], level);
        const std::int32_t length = h.dspInfo().fadeLength;
        ASSERT_EQ(length, 48);
        const double attackStep = 1.0 / std::trunc(c.attackMs * 8);
        double x = level;
        std::size_t i = at;
        for (std::int32_t k = 0;; ++k, ++i) {
            x *= 1.0 - std::sin(1.5707963267948966 * k / length);
            ASSERT_EQ(a[i], 0.0) << k;
            if (x <= attackStep || k + 1 >= length) {
                ASSERT_EQ(v[i], 0.0) << k;
                break;
            }
            ASSERT_NEAR(v[i], x, kTolerance) << k;
        }
        EXPECT_EQ(v[at], level);  // the first table entry is 0
        EXPECT_LE(i - at, static_cast<std::size_t>(length));
        EXPECT_EQ(v[i + 1], static_cast<Sample>(attackStep));
        EXPECT_EQ(a[i + 1], 1.0);
    }
}

TEST(ADSREnvelopeTest, ZeroSustainWithoutReleaseFromCurrentHoldsOrEnds) {
    EnvelopeSettings s;
    s.sustain = 0.0;
    auto m = makeEnvelope(false, s);
    ModuleHarness h(*m, 8, kRate);
    // Ends in the attack (after 2 samples), later a gate that reaches sustain.
    std::vector<double> gate = pulse(96, 0, 2);
    for (std::size_t i = 40; i < 60; ++i)
        gate[i] = 1.0;
    h.setInput(0, gate);
    const auto out = h.runBlocks(96);
    for (std::size_t i = 2; i < 40; ++i) {
        ASSERT_EQ(out.samples[0][i], 0.5) << i;
        ASSERT_EQ(out.samples[1][i], 1.0) << i;
    }
    // The gate resumes the attack from 0.5 (a retrigger in Release).
    EXPECT_EQ(out.samples[0][40], 0.75);
    EXPECT_EQ(out.samples[0][59], 0.0);  // sustain at 0
    EXPECT_EQ(out.samples[1][59], 1.0);
    EXPECT_EQ(out.samples[0][60], 0.0);  // straight to Idle ...
    EXPECT_EQ(out.samples[1][60], 1.0);  // ... active on that sample
    EXPECT_EQ(out.samples[1][61], 0.0);
}

TEST(ADSREnvelopeTest, ReleaseFromCurrentValue) {
    EnvelopeSettings s;
    s.releaseFromCurrent = true;
    s.decayMs = 2.0;  // 16 samples of 1/32
    for (const bool sampleMode : {false, true}) {
        SCOPED_TRACE(sampleMode ? "sample mode" : "blocks");
        // Gate off at 12, a block start: the value 0.75 falls over 128 samples.
        auto m = makeEnvelope(false, s);
        ModuleHarness h(*m, 4, kRate);
        h.setInput(0, pulse(200, 0, 12));
        const auto out = sampleMode ? h.runSamples(200) : h.runBlocks(200);
        const auto& v = out.samples[0];
        ASSERT_EQ(v[11], 0.75);
        for (std::size_t k = 1; k <= 128; ++k)
            ASSERT_EQ(v[11 + k], 0.75 - 0.75 * k / 128.0) << k;
        EXPECT_EQ(out.samples[1][11 + 128], 1.0);
        EXPECT_EQ(out.samples[1][11 + 129], 0.0);
    }
    // Inside a block the slope comes from the value at the block's start.
    auto m = makeEnvelope(false, s);
    ModuleHarness h(*m, 8, kRate);
    h.setInput(0, pulse(64, 0, 13));
    const auto v = h.runBlocks(64).samples[0];
    const double atBlockStart = v[7];
    EXPECT_EQ(v[12], 0.75 - 1 / 32.0);
    EXPECT_EQ(v[13], v[12] - atBlockStart / 128.0);
    EXPECT_EQ(v[14], v[13] - atBlockStart / 128.0);
    // Turned off again, the slope from the sustain level is back.
    setParameter(*m, ADSREnvelope::ReleaseFromCurrentId, false);
    h.setInput(0, pulse(256, 64, 40));
    const auto w = h.runBlocks(64).samples[0];
    EXPECT_EQ(w[39], 0.5);
    EXPECT_EQ(w[40], 0.5 - 1 / 256.0);
}

// "Release time from current value" turned off from the editor while
// blocks run that each start a release: the slope from the sustain level
// is back for every release after it, whatever block the change met.
TEST(ADSREnvelopeTest, ReleaseFromCurrentTurnedOffWhileRunning) {
    EnvelopeSettings s;
    s.releaseFromCurrent = true;
    // Every block of 64 opens the gate for its first 32 samples: a release
    // starts in each one.
    constexpr int kBlocks = 4096;
    std::vector<double> gate(64 * kBlocks, 0.0);
    for (std::size_t i = 0; i < gate.size(); ++i)
        gate[i] = i % 64 < 32 ? 1.0 : 0.0;
    int kept = 0;
    for (int trial = 0; trial < 100; ++trial) {
        auto m = makeEnvelope(false, s);
        ModuleHarness h(*m, 64, kRate);
        h.setInput(0, gate);
        std::atomic<int> blocks{0};
        std::atomic<bool> stop{false};
        std::thread render([&] {
            for (int k = 0; k < kBlocks && !stop.load(); ++k) {
                h.pullBlock();
                blocks.fetch_add(1);
            }
        });
        while (blocks.load() < 2)
            std::this_thread::yield();
        setParameter(*m, ADSREnvelope::ReleaseFromCurrentId, false);
        const int after = std::min(blocks.load() + 2, kBlocks);
        while (blocks.load() < after)
            std::this_thread::yield();
        stop.store(true);
        render.join();
        // From the sustain level 0.5 the release falls by 0.5 / 128 a sample.
        const std::uint64_t t = h.time();
        std::vector<double> g(t + 256, 0.0);
        std::fill(g.begin() + static_cast<std::ptrdiff_t>(t), g.begin() + static_cast<std::ptrdiff_t>(t + 100), 1.0);
        h.setInput(0, g);
        const auto v = h.runBlocks(128).samples[0];
        if (v[99] != 0.5 || v[100] != 0.5 - 1 / 256.0)
            ++kept;
    }
    EXPECT_EQ(kept, 0);
}

// One block of 256 from Idle with the gate on for its first 32 samples, at
// the default times (attack 4, hold 8 when there is one, decay 8, release
// 128 samples) and sustain level S: every value is a binary fraction, exact.
std::vector<double> gatedBlock(bool hold, double S) {
    std::vector<double> v(256, 0.0);
    const int top = hold ? 12 : 4;  // the first sample of the decay
    for (int i = 0; i < 4; ++i)
        v[i] = (i + 1) * 0.25;
    for (int i = 4; i < top; ++i)
        v[i] = 1.0;
    for (int k = 1; k <= 8; ++k)
        v[top + k - 1] = 1.0 + k * (S - 1.0) / 8;
    for (int i = top + 8; i < 32; ++i)
        v[i] = S;
    for (int k = 1; k < 128; ++k)
        v[31 + k] = S - k * S / 128;
    return v;
}

// The sustain level changed from the editor while blocks run: every block
// decays to the level it takes, with the slope to that level, and releases
// from it in the release time, as either level alone would have it; none
// mixes the level of one change with the slopes of the other.
TEST(ADSREnvelopeTest, SustainChangedWhileRunningKeepsItsSlopes) {
    constexpr int kBlocks = 2000;
    std::vector<double> gate(256 * kBlocks, 0.0);
    for (std::size_t i = 0; i < gate.size(); ++i)
        gate[i] = i % 256 < 32 ? 1.0 : 0.0;
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "AHDSR" : "ADSR");
        const std::vector<double> low = gatedBlock(hold, 0.5), high = gatedBlock(hold, 0.75);
        const std::int32_t sustainId = ADSREnvelope::SustainId + (hold ? 1 : 0);
        int mixed = 0;
        for (int trial = 0; trial < 20; ++trial) {
            auto m = makeEnvelope(hold, EnvelopeSettings{});
            ModuleHarness h(*m, 256, kRate);
            h.setInput(0, gate);
            std::atomic<int> blocks{0};
            std::atomic<bool> done{false};
            std::thread render([&] {
                for (int k = 0; k < kBlocks; ++k) {
                    const std::vector<double> v = h.runBlocks(256).samples[0];
                    const auto is = [&](const std::vector<double>& ref) {
                        return std::equal(v.begin(), v.end(), ref.begin(), ref.end(), [](double x, double r) {
                            return x == static_cast<double>(static_cast<Sample>(r));
                        });
                    };
                    if (!is(low) && !is(high))
                        ++mixed;
                    blocks.store(k + 1);
                }
                done.store(true);
            });
            while (blocks.load() < 1)
                std::this_thread::yield();
            for (int k = 0; !done.load(); ++k)
                setParameter(*m, sustainId, k % 2 ? 50.0 : 75.0);
            render.join();
        }
        EXPECT_EQ(mixed, 0);
    }
}

// A sustain beyond 0 to 100 % (loading, OSC and links do not clamp it)
// sustains as the nearest end, NaN as 0: NaN or an infinity made the output
// NaN from the decay on, 1e9 % held it at 1e7 and -1 % at -0.01.
TEST(ADSREnvelopeTest, ASustainBeyondItsRangeSustainsAsItsEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored, asEnd;
    } cases[] = {{nan, 0}, {inf, 100}, {-inf, 0}, {1e9, 100}, {-1, 0}, {150, 100}};
    std::vector<double> gate(600, 0.0), retrigger(600, 0.0);
    for (std::size_t i = 0; i < gate.size(); ++i) {
        gate[i] = (i / 97) % 3 != 2 ? 1.0 : 0.0;
        retrigger[i] = i % 61 == 0 ? 1.0 : 0.0;
    }
    for (const bool hold : {false, true})
        for (const bool fromCurrent : {false, true})
            for (const auto& c : cases)
                for (const bool sampleMode : {false, true}) {
                    SCOPED_TRACE(testing::Message() << (hold ? "AHDSR" : "ADSR") << ", sustain " << c.stored
                                                    << (fromCurrent ? ", release from current" : "")
                                                    << (sampleMode ? ", samples" : ", blocks"));
                    std::vector<double> y[2];
                    for (int k = 0; k < 2; ++k) {
                        EnvelopeSettings s;
                        s.sustain = k == 0 ? c.stored : c.asEnd;
                        s.releaseFromCurrent = fromCurrent;
                        auto m = makeEnvelope(hold, s);
                        ModuleHarness h(*m, 32, kRate);
                        h.setInput(0, gate);
                        h.setInput(1, retrigger);
                        y[k] = sampleMode ? h.runSamples(gate.size()).samples[0] : h.runBlocks(gate.size()).samples[0];
                    }
                    EXPECT_EQ(y[0], y[1]);
                    for (std::size_t i = 0; i < y[0].size(); ++i)
                        ASSERT_TRUE(y[0][i] >= 0.0 && y[0][i] <= 1.0) << i << ": " << y[0][i];
                }
}

TEST(ADSREnvelopeTest, ParameterChangesWhileRunning) {
    // A new attack time changes the slope from the next block, without
    // rescaling the value.
    EnvelopeSettings s;
    s.attackMs = 1.0;  // 8 samples
    auto m = makeEnvelope(false, s);
    ModuleHarness h(*m, 4, kRate);
    h.setInput(0, std::vector<double>(200, 1.0));
    EXPECT_EQ(h.runBlocks(4).samples[0][3], 0.5);
    setParameter(*m, ADSREnvelope::AttackId, 0.5);
    const auto next = h.runBlocks(4).samples[0];
    EXPECT_EQ(next[0], 0.75);
    EXPECT_EQ(next[1], 1.0);

    // A decay in progress keeps comparing with the old level but lands on
    // the new one; in Sustain a new level leaves the output alone.
    setParameter(*m, ADSREnvelope::SustainId, 25.0);  // decay step now -3/32 per sample
    const auto decay = h.runBlocks(12).samples[0];
    EXPECT_EQ(decay[0], 0.875 - 3 / 32.0);
    EXPECT_EQ(decay[1], decay[0] - 3 / 32.0);
    EXPECT_EQ(decay[2], 0.59375);
    EXPECT_EQ(decay[3], 0.25);  // 0.5 reached the old level
    setParameter(*m, ADSREnvelope::SustainId, 75.0);
    EXPECT_EQ(h.runBlocks(4).samples[0][3], 0.25);
}

TEST(ADSREnvelopeTest, ZeroLengthStagesCompleteOnTheirFirstSample) {
    // 400 Hz: 0.2 ms of attack and 1 ms of decay are 0 samples.
    for (const double sustain : {50.0, 100.0}) {
        SCOPED_TRACE(sustain);
        EnvelopeSettings s;
        s.attackMs = 0.2;
        s.decayMs = 1.0;
        s.sustain = sustain;
        s.releaseMs = 0.0;  // not range-checked: 0 samples
        auto m = makeEnvelope(false, s);
        ModuleHarness h(*m, 4, 400);
        h.setInput(0, pulse(12, 0, 6));
        const auto out = h.runBlocks(12);
        EXPECT_EQ(out.samples[0][0], 1.0);
        for (std::size_t i = 1; i < 6; ++i)
            EXPECT_EQ(out.samples[0][i], sustain / 100.0) << i;
        EXPECT_EQ(out.samples[0][6], 0.0);
        EXPECT_EQ(out.samples[1][6], 1.0);
        EXPECT_EQ(out.samples[1][7], 0.0);
    }
}

TEST(ADSREnvelopeTest, ContextChangeReturnsToIdle) {
    auto m = makeEnvelope(false, {});
    ModuleHarness h(*m, 8, kRate);
    h.setInput(0, std::vector<double>(1000, 1.0));
    EXPECT_EQ(h.runBlocks(16).samples[0][15], 0.5);
    h.changeContext(16, 16000);
    const auto out = h.runBlocks(16);
    EXPECT_EQ(out.samples[0][0], 0.125);  // a new attack of 8 samples
    EXPECT_EQ(out.samples[1][0], 1.0);
}

TEST(ADSREnvelopeTest, SampleModeMatchesBlocks) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "AHDSR" : "ADSR");
        EnvelopeSettings s;
        s.zeroOnRetrigger = true;
        s.smoothZero = true;
        std::vector<double> gate(600, 0.0), retrigger(600, 0.0);
        for (std::size_t i = 0; i < gate.size(); ++i) {
            gate[i] = (i / 97) % 3 != 2 ? 1.0 : 0.0;
            retrigger[i] = i % 61 == 0 ? 1.0 : 0.0;
        }
        auto a = makeEnvelope(hold, s);
        auto b = makeEnvelope(hold, s);
        ModuleHarness ha(*a, 32, kRate), hb(*b, 32, kRate);
        ha.setInput(0, gate);
        ha.setInput(1, retrigger);
        hb.setInput(0, gate);
        hb.setInput(1, retrigger);
        const auto blocks = ha.runBlocks(gate.size());
        const auto samples = hb.runSamples(gate.size());
        EXPECT_EQ(blocks.samples, samples.samples);
    }
}

TEST(ADSREnvelopeTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    for (const bool hold : {false, true}) {
        EnvelopeSettings s;
        s.releaseFromCurrent = true;
        auto m = makeEnvelope(hold, s);
        ModuleHarness h(*m, 64, kRate);
        h.setInput(0, pulse(64 * 20, 30, 500));
        h.pullBlock();
        test::AllocationCounter counter;
        for (int b = 0; b < 19; ++b)
            h.pullBlock();
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace adsr_envelope_test
} // namespace kestro
