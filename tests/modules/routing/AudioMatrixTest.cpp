#include "modules/routing/AudioMatrix.h"
#include "modules/routing/AudioMatrix2.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace audio_matrix_test {

using test::changeParameter;
using test::ModuleHarness;

constexpr double kPi = 3.14159265358979323846;

// The context's fade window, written out: F[k] = sin(k pi / 2L).
double fadeIn(std::int32_t k, std::int32_t length) { return std::sin(k * kPi / (2.0 * length)); }

std::vector<double> ramp(std::size_t n, double from) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = from + static_cast<double>(k);
    return v;
}

TEST(AudioMatrixTest, TypesPortsAndParameters) {
    struct Case {
        std::int32_t size;
        bool stereo;
        bool fixed;
        const char* typeId;
        std::size_t ports;
        const char* firstIn;
        const char* secondOut;
    };
    const Case cases[] = {
        {8, false, true, "com.kestro.AudioMatrix", 8, "Input 1", "Output 2"},
        {8, true, false, "com.kestro.AudioMatrix2S_8", 16, "Input 1 Left", "Output 1 Right"},
        {16, false, false, "com.kestro.AudioMatrix2_16", 16, "Input 1", "Output 2"},
        {64, true, false, "com.kestro.AudioMatrix2S_64", 128, "Input 1 Left", "Output 1 Right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        std::unique_ptr<AudioMatrix2> module =
            c.fixed ? std::make_unique<AudioMatrix>() : std::make_unique<AudioMatrix2>(c.size, c.stereo);
        ModuleHarness harness(*module, 16);
        EXPECT_EQ(module->getTypeId(), c.typeId);
        EXPECT_EQ(module->getTypeName(), "Audio Matrix");
        EXPECT_EQ(module->getCount(), c.size);
        EXPECT_TRUE(module->hasCapabilities(CapSampleMode | CapRandomize | CapPresets));
        const auto& in = module->getChannels(DirectionInput);
        const auto& out = module->getChannels(DirectionOutput);
        ASSERT_EQ(in.size(), c.ports);
        ASSERT_EQ(out.size(), c.ports);
        EXPECT_EQ(in[0].name, c.firstIn);
        EXPECT_EQ(out[1].name, c.secondOut);
        const std::int32_t n = c.size;
        Parameter* route = module->getParameter(n + 1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->getName(), " In 2 Out 2");
        EXPECT_EQ(route->getType(), TypeBool);
        EXPECT_EQ(route->getGuiKind(), GuiCheckbox);
        EXPECT_TRUE(route->isExported());
        EXPECT_EQ(module->getParameter(1)->getName(), " In 1 Out 2");
        EXPECT_EQ(module->getParameter(n)->getName(), " In 2 Out 1");
        Parameter* fades = module->getParameter(n * n);
        ASSERT_NE(fades, nullptr);
        EXPECT_EQ(fades->getName(), "Use fade windows");
        EXPECT_EQ(module->getParameter(n * n + 1), nullptr);
    }
}

// Several routes into one output add up unscaled; blocks and samples agree;
// unrouted outputs stay silent.
TEST(AudioMatrixTest, SumsRoutedInputsInBlocksAndSamples) {
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        AudioMatrix2 module(16, stereo);
        ModuleHarness harness(module, 16);
        const std::uint32_t per = stereo ? 2 : 1;
        // (in 0 -> out 2), (in 1 -> out 2), (in 1 -> out 4): 0-based.
        changeParameter(module, 0 * 16 + 2, 1);
        changeParameter(module, 1 * 16 + 2, 1);
        changeParameter(module, 1 * 16 + 4, 1);
        for (std::uint32_t c = 0; c < per; ++c) {
            harness.setInput(0 * per + c, ramp(64, 1.0 + 100 * c));
            harness.setInput(1 * per + c, ramp(64, 1000.0 + 100 * c));
            harness.setConstantInput(3 * per + c, 7.0, 64);  // routed nowhere
        }
        const auto blocks = harness.runBlocks(32);
        const auto samples = harness.runSamples(32);
        for (std::uint32_t port = 0; port < 16 * per; ++port) {
            const std::uint32_t out = port / per, c = port % per;
            for (std::size_t k = 0; k < 32; ++k) {
                double want = 0.0;
                if (out == 2)
                    want = (1.0 + 100 * c + k) + (1000.0 + 100 * c + k);
                if (out == 4)
                    want = 1000.0 + 100 * c + k;
                ASSERT_EQ(blocks.samples[port][k], want) << "port " << port << " sample " << k;
                ASSERT_EQ(samples.samples[port][k], want + 32.0 * (out == 2 ? 2 : out == 4 ? 1 : 0))
                    << "port " << port << " sample " << k;
            }
        }
    }
}

// Routes into one output add up in the port's sample type, in input order,
// in both forms: 1 + 2^-24 + 2^-24 is 1 in 32-bit samples (each addition
// rounds to even) and 1 + 2^-23 in 64-bit ones.
TEST(AudioMatrixTest, BlocksAndSamplesRoundTheirSumsAlike) {
    const double tiny = std::ldexp(1.0, -24);
    const auto t = static_cast<Sample>(tiny);
    const Sample want = static_cast<Sample>(Sample(1) + t) + t;
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        AudioMatrix2 module(4, stereo);
        ModuleHarness harness(module, 16);
        const std::uint32_t per = stereo ? 2 : 1;
        for (std::int32_t in = 0; in < 3; ++in) {
            changeParameter(module, in * 4 + 2, 1);
            for (std::uint32_t c = 0; c < per; ++c)
                harness.setConstantInput(static_cast<std::uint32_t>(in) * per + c, in == 0 ? 1.0 : tiny, 64);
        }
        const auto blocks = harness.runBlocks(16);
        const auto samples = harness.runSamples(16);
        for (std::uint32_t c = 0; c < per; ++c) {
            EXPECT_EQ(blocks.samples[2 * per + c][5], want);
            EXPECT_EQ(samples.samples[2 * per + c][5], want);
        }
    }
}

// Fade windows at 44.1 kHz (L = 264): an opened route is scaled by F[0..262]
// then passes; a closed one by 1 - F[k] then stops. B = 512 fades within one
// block; B = 64 over five, the fifth scaling its first 7 samples; the
// one-sample form spans the same samples.
TEST(AudioMatrixTest, FadeWindowsFollowTheQuarterSine) {
    struct Case {
        std::int32_t block;
        bool samples;
    };
    const Case cases[] = {{512, false}, {64, false}, {64, true}};
    const std::int32_t L = 264;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << (c.samples ? " samples" : ""));
        AudioMatrix module;
        ModuleHarness harness(module, c.block, 44100);
        harness.setConstantInput(0, 1.0, 4096);
        changeParameter(module, 64, 1);
        auto run = [&](std::size_t n) { return c.samples ? harness.runSamples(n) : harness.runBlocks(n); };
        auto first = run(512);
        for (double v : first.samples[0])
            ASSERT_EQ(v, 0.0);
        changeParameter(module, 0, 1);
        auto opened = run(512);
        for (std::int32_t k = 0; k < 512; ++k) {
            const double want = k < L - 1 ? fadeIn(k, L) : 1.0;
            ASSERT_NEAR(opened.samples[0][static_cast<std::size_t>(k)], want, test::kSampleTolerance) << k;
        }
        changeParameter(module, 0, 0);
        auto closed = run(512);
        for (std::int32_t k = 0; k < 512; ++k) {
            const double want = k < L - 1 ? 1.0 - fadeIn(k, L) : 0.0;
            ASSERT_NEAR(closed.samples[0][static_cast<std::size_t>(k)], want, test::kSampleTolerance) << k;
        }
    }
}

TEST(AudioMatrixTest, FadeEdgeCases) {
    const std::int32_t L = 264;
    AudioMatrix module;
    ModuleHarness harness(module, 64, 44100);
    harness.setConstantInput(0, 1.0, 8192);
    changeParameter(module, 64, 1);
    harness.runBlocks(64);
    // Closing during a fade-in restarts a fade-out from full level.
    changeParameter(module, 0, 1);
    harness.runBlocks(128);
    changeParameter(module, 0, 0);
    auto out = harness.runBlocks(64);
    EXPECT_NEAR(out.samples[0][0], 1.0, test::kSampleTolerance);
    EXPECT_NEAR(out.samples[0][10], 1.0 - fadeIn(10, L), test::kSampleTolerance);
    // Fades switched off mid-fade: a fading-out route is silent at once.
    changeParameter(module, 64, 0);
    out = harness.runBlocks(64);
    for (double v : out.samples[0])
        ASSERT_EQ(v, 0.0);
    // Re-reading every parameter with fades on fades in every open route.
    changeParameter(module, 0, 1);
    changeParameter(module, 64, 1);
    harness.runBlocks(512);
    module.parameterChanged(ParamAllChanged, nullptr);
    out = harness.runBlocks(64);
    EXPECT_NEAR(out.samples[0][0], 0.0, test::kSampleTolerance);
    EXPECT_NEAR(out.samples[0][63], fadeIn(63, L), test::kSampleTolerance);
}

TEST(AudioMatrixTest, RoutingFollowsParametersAfterInitAndSilentAfterBypass) {
    AudioMatrix2 module(16);
    module.getParameter(3)->setValue(true);  // before init: read by init
    ModuleHarness harness(module, 16);
    harness.setConstantInput(0, 2.0, 4096);
    EXPECT_TRUE(module.routed(0, 3));
    auto out = harness.runBlocks(16);
    EXPECT_EQ(out.samples[3][5], 2.0);
    module.setProcessingMode(ModeBypass, false);
    harness.runBlocks(256);
    module.setProcessingMode(ModeProcess, false);
    harness.runBlocks(1024);
    out = harness.runBlocks(16);
    EXPECT_EQ(out.samples[0][5], 0.0);
    EXPECT_EQ(out.samples[3][5], 2.0);
}

// A route that adds nothing in blocks adds nothing one sample at a time
// either: a NaN or an infinity on an input routed nowhere, or on a route
// whose fade-out is over, stays off every output in both forms.
TEST(AudioMatrixTest, NonFiniteInputsOfClosedRoutesStayOffTheOutputs) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::nan(""), inf, -inf})
        for (bool fades : {false, true})
            for (bool samples : {false, true}) {
                SCOPED_TRACE(testing::Message() << bad << (fades ? " fades" : "")
                                                << (samples ? " samples" : " blocks"));
                AudioMatrix module;
                ModuleHarness harness(module, 64, 44100);
                auto run = [&](std::size_t n) { return samples ? harness.runSamples(n) : harness.runBlocks(n); };
                harness.setConstantInput(0, 1.0, 4096);
                harness.setConstantInput(1, bad, 4096);  // in 2 -> out 1, then closed
                harness.setConstantInput(2, bad, 4096);  // routed nowhere
                changeParameter(module, 64, fades ? 1 : 0);
                changeParameter(module, 0, 1);
                changeParameter(module, 8, 1);
                run(512);
                changeParameter(module, 8, 0);
                run(512);
                const auto out = run(64);
                EXPECT_EQ(std::count(out.samples[0].begin(), out.samples[0].end(), 1.0), 64);
                EXPECT_EQ(std::count(out.samples[1].begin(), out.samples[1].end(), 0.0), 64);
            }
}

// A host may render blocks shorter than the block size. A longer block
// after them is read whole, so an output a route fed before carries
// silence on all its samples, not the end of its last longer block.
TEST(AudioMatrixTest, LongerBlockAfterShortOnesLeavesNothingBehind) {
    const std::vector<std::int32_t> cases[] = {{16}, {1}, {32, 8}, {8, 32}};
    for (const std::vector<std::int32_t>& frames : cases) {
        SCOPED_TRACE(testing::Message() << "short blocks " << frames.front() << " .. " << frames.back());
        AudioMatrix2 module(16);
        ModuleHarness harness(module, 64);
        harness.setConstantInput(0, 2.0, 4096);
        changeParameter(module, 3, 1);
        harness.runBlocks(64);
        changeParameter(module, 3, 0);
        for (std::int32_t n : frames) {
            harness.dspInfo().setBlockFrames(n);
            harness.runBlocks(static_cast<std::size_t>(n));
        }
        harness.dspInfo().setBlockFrames(64);
        const auto out = harness.runBlocks(64);
        EXPECT_EQ(std::count(out.samples[3].begin(), out.samples[3].end(), 0.0), 64);
    }
}

// Routes closed from another thread while the render thread ends their
// fade-in (L = 1152 at 192 kHz, B = 1024: the second block ends it) still
// fade out: each output of 64 routes falls from 1 to 0 in steps of a fade
// sample, never in one, wherever the change lands in that block.
TEST(AudioMatrixTest, RoutesClosedWhileTheirFadeEndsStillFadeOut) {
    constexpr std::int32_t n = 64;
    constexpr std::int32_t block = 1024;
    AudioMatrix2 module(n);
    ModuleHarness harness(module, block, 192000);
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(n); ++k)
        harness.setConstantInput(k, 1.0, 100000);
    changeParameter(module, n * n, 1);
    auto set = [&](std::int32_t id, bool on) {
        Parameter* p = module.getParameter(id);
        p->setValue(on);
        module.parameterChanged(id, p);
    };
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        for (std::int32_t k = 0; k < n; ++k)
            set(k * n + k, true);
        const auto first = harness.runBlocks(block);
        std::atomic<bool> rendering{false};
        std::thread closer([&] {
            while (!rendering.load(std::memory_order_acquire)) {
            }
            for (std::int32_t k = 0; k < n; ++k)
                set(k * n + k, false);
        });
        rendering.store(true, std::memory_order_release);
        const auto second = harness.runBlocks(block);
        closer.join();
        const auto third = harness.runBlocks(2 * block);
        for (std::size_t out = 0; out < static_cast<std::size_t>(n); ++out) {
            std::vector<double> v(first.samples[out]);
            v.insert(v.end(), second.samples[out].begin(), second.samples[out].end());
            v.insert(v.end(), third.samples[out].begin(), third.samples[out].end());
            double step = 0.0;
            for (std::size_t i = 1; i < v.size(); ++i)
                step = std::max(step, std::fabs(v[i] - v[i - 1]));
            ASSERT_LT(step, 0.05) << "output " << out;
            ASSERT_EQ(v.back(), 0.0) << "output " << out;
        }
    }
}

TEST(AudioMatrixTest, NoAllocationWhileRendering) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    AudioMatrix2 module(64, true);
    ModuleHarness harness(module, 64, 44100);
    for (std::int32_t k = 0; k < 64; ++k)
        changeParameter(module, k * 64 + (63 - k), 1);
    changeParameter(module, 64 * 64, 1);
    harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace audio_matrix_test
} // namespace kestro
