#include "modules/routing/Gain.h"
#include "modules/routing/Gate.h"
#include "modules/routing/GainRamp.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace gain_test {

using test::changeParameter;
using test::ModuleHarness;

TEST(GainTest, TypesAndAmplitudeRanges) {
    struct Case {
        bool unlimited;
        const char* typeId;
        const char* name;
        double max;
        double userMax;
    };
    const Case cases[] = {{false, "com.kestro.Gain", "Gain", 3.1622776601683795, 3.1622776601683795},
                          {true, "com.kestro.GainUnlimited", "Gain Unltd", 100000.0, 5.623413251903491}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        Gain module(c.unlimited);
        ModuleHarness harness(module, 64, 44100);
        EXPECT_EQ(module.getTypeId(), c.typeId);
        EXPECT_EQ(module.getTypeName(), c.name);
        EXPECT_TRUE(module.hasCapabilities(CapSampleMode));
        Parameter* p = module.getParameter(Gain::AmplitudeId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), "Amplitude");
        EXPECT_EQ(p->getMax(), c.max);
        EXPECT_EQ(p->getUserMax(), c.userMax);
        EXPECT_EQ(p->getUnit(), "dB");
        // A value beyond the range (from a layout or a link) is held to it.
        harness.setConstantInput(0, 1.0, 4096);
        changeParameter(module, Gain::AmplitudeId, 1e9);
        auto out = harness.runBlocks(1024);
        EXPECT_EQ(out.samples[0][1000], test::stored(c.max));
        changeParameter(module, Gain::AmplitudeId, std::nan(""));
        out = harness.runBlocks(1024);
        EXPECT_EQ(out.samples[0][1000], 0.0);
        std::string text;
        changeParameter(module, Gain::AmplitudeId, 0.0);
        module.getValueText(p, text);
        EXPECT_EQ(text, "-oo dB");
    }
    Gain limited;
    changeParameter(limited, Gain::AmplitudeId, 3.1622776601683795);
    std::string text;
    limited.getValueText(limited.getParameter(Gain::AmplitudeId), text);
    EXPECT_EQ(text, "+10.000 dB");
}

// After init the gain fades in from 0: sample k of the ramp is k / L exactly
// (L = 256 at 44.1 kHz, a power of two), then 1; in blocks of 64 and 512
// and sample by sample. At 48 kHz the ramp is 279 samples.
TEST(GainTest, FadesInLinearlyAfterInit) {
    struct Case {
        std::int32_t rate;
        std::int32_t block;
        bool samples;
        std::int32_t length;
    };
    const Case cases[] = {{44100, 64, false, 256}, {44100, 512, false, 256}, {44100, 64, true, 256},
                          {48000, 64, false, 279}, {400, 16, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.block << (c.samples ? " samples" : ""));
        Gain module;
        ModuleHarness harness(module, c.block, c.rate);
        harness.setConstantInput(0, 1.0, 2048);
        harness.setConstantInput(1, -0.5, 2048);
        const auto out = c.samples ? harness.runSamples(1024) : harness.runBlocks(1024);
        for (std::int32_t k = 0; k < 1024; ++k) {
            const double want = k < c.length ? static_cast<double>(k) / c.length : 1.0;
            if (c.length == 256 || k >= c.length) {
                ASSERT_EQ(out.samples[0][static_cast<std::size_t>(k)], want) << k;
                ASSERT_EQ(out.samples[1][static_cast<std::size_t>(k)], -0.5 * want) << k;
            } else {
                ASSERT_NEAR(out.samples[0][static_cast<std::size_t>(k)], want, test::kSampleTolerance) << k;
            }
        }
    }
}

// Amplitude at 0 (-oo dB), once the ramp down has ended, gives silence
// whatever the input carries, in both gains, in blocks and one sample at a
// time; an infinity or a NaN used to come out as NaN (0 x inf).
TEST(GainTest, AnAmplitudeOfZeroSilencesNonFiniteInput) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bool unlimited : {false, true})
        for (const bool samples : {false, true}) {
            SCOPED_TRACE(testing::Message() << "unlimited " << unlimited << " samples " << samples);
            Gain module(unlimited);
            ModuleHarness harness(module, 64, 44100);
            // Signals count from time 0: these values reach the gain at sample 1024.
            std::vector<double> left(1088, 0.25), right(1088, -0.5);
            const double leftBad[] = {nan, inf, -inf, 0.5};
            const double rightBad[] = {inf, nan, 1e308, -inf};
            std::copy(std::begin(leftBad), std::end(leftBad), left.begin() + 1024);
            std::copy(std::begin(rightBad), std::end(rightBad), right.begin() + 1024);
            harness.setInput(0, left);
            harness.setInput(1, right);
            ASSERT_EQ(harness.runBlocks(512).samples[0].back(), 0.25);
            changeParameter(module, Gain::AmplitudeId, 0.0);
            harness.runBlocks(512);  // the ramp down to 0: 256 samples
            const auto out = samples ? harness.runSamples(64) : harness.runBlocks(64);
            for (std::size_t k = 0; k < 64; ++k) {
                EXPECT_EQ(out.samples[0][k], 0.0) << k;
                EXPECT_EQ(out.samples[1][k], 0.0) << k;
            }
        }
}

TEST(GainTest, ChangeMidRampRestartsFromTheGainReached) {
    Gain module;
    ModuleHarness harness(module, 64, 44100);
    harness.setConstantInput(0, 1.0, 8192);
    harness.runBlocks(1024);
    changeParameter(module, Gain::AmplitudeId, 0.0);
    auto out = harness.runBlocks(128);  // half way down: 1 - 128/256
    changeParameter(module, Gain::AmplitudeId, 1.0);
    out = harness.runBlocks(512);
    EXPECT_EQ(out.samples[0][0], 0.5);
    EXPECT_EQ(out.samples[0][128], 0.75);  // 0.5 + 128 x (0.5 / 256)
    EXPECT_EQ(out.samples[0][256], 1.0);
    // A standard parameter or a mode change starts no ramp.
    module.setProcessingMode(ModeProcess, true);
    changeParameter(module, ParamUseFades, 1);
    out = harness.runBlocks(64);
    EXPECT_EQ(out.samples[0][0], 1.0);
}

// A window's change that lands while the render thread runs the last part
// of a ramp starts the next ramp from where that one ends: the gain in use
// moves at most one ramp step per sample (1/256 at 44.1 kHz) and settles on
// the new target. The change is made from the mix, as a concurrent thread
// would make it between two samples.
TEST(GainTest, ChangeDuringARampsLastSamplesStartsTheNextRamp) {
    struct Case {
        std::int32_t frames;  // per run call: a block, or the one-sample form
        std::size_t changeAt; // the sample, counted from the ramp's start
    };
    const Case cases[] = {{64, 200}, {64, 192}, {64, 255}, {64, 100}, {1, 255}, {1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frames << " change at " << c.changeAt);
        GainRamp ramp(1);
        ramp.reset(44100);
        ASSERT_EQ(GainRamp::rampLength(44100), 256);
        ramp.setTarget(0, 1.0);
        ramp.requestRamp();
        std::vector<double> used;
        while (used.size() < 1024)
            ramp.run(c.frames, [&](std::int32_t, const double* g) {
                used.push_back(g[0]);
                if (used.size() == c.changeAt + 1) {
                    ramp.setTarget(0, 0.0);
                    ramp.requestRamp();
                }
            });
        double largest = 0.0;
        for (std::size_t k = 1; k < used.size(); ++k)
            largest = std::max(largest, std::fabs(used[k] - used[k - 1]));
        EXPECT_LE(largest, 1.0 / 256.0 + 1e-12);
        EXPECT_EQ(used.back(), 0.0);
    }
}

TEST(GainTest, ContextChangeEndsTheRampAtItsTarget) {
    Gain module;
    ModuleHarness harness(module, 64, 44100);
    harness.setConstantInput(0, 1.0, 8192);
    harness.runBlocks(64);
    harness.changeContext(64, 48000);
    auto out = harness.runSamples(4);
    EXPECT_EQ(out.samples[0][0], 1.0);
}

TEST(GainTest, GateOutputsItsCheckBox) {
    Gate module;
    ModuleHarness harness(module, 16);
    EXPECT_EQ(module.getTypeId(), "com.kestro.Gate");
    EXPECT_EQ(module.getChannels(DirectionOutput)[0].name, "Gate Output");
    EXPECT_EQ(module.getChannels(DirectionInput).size(), 0u);
    for (bool on : {true, false, true}) {
        changeParameter(module, Gate::GateId, on ? 1 : 0);
        for (const auto& out : {harness.runBlocks(16), harness.runSamples(16)})
            for (double v : out.samples[0])
                ASSERT_EQ(v, on ? 1.0 : 0.0);
    }
}

TEST(GainTest, NoAllocationWhileRendering) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    Gain module;
    ModuleHarness harness(module, 64, 44100);
    harness.pullBlock();
    changeParameter(module, Gain::AmplitudeId, 0.5);
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace gain_test
} // namespace kestro
