#include "modules/monitors/AudioLevelMeter.h"

#include "engine/module/ChannelInfo.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace level_meter_test {

constexpr std::size_t kBlock = 512;

TEST(AudioLevelMeterTest, PassesThroughBitForBitAndMeters) {
    AudioLevelMeter m;
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> left(kBlock, 0.0), right(kBlock, 0.0);
    left[10] = 0.5;
    left[20] = -0.7;
    right[5] = 0.3;
    right[6] = -0.3;
    left[100] = 0.1234567890123;
    h.setInput(0, left);
    h.setInput(1, right);
    const auto out = h.runBlocks(kBlock);
    std::vector<double> expectLeft(left.begin(), left.end());
    for (double& v : expectLeft)
        v = static_cast<double>(static_cast<Sample>(v));
    EXPECT_EQ(out.samples[0], expectLeft);
    EXPECT_FLOAT_EQ(m.getSampleInMeter(0)->signedPeak, -0.7f);
    EXPECT_FLOAT_EQ(m.getSampleInMeter(1)->signedPeak, 0.3f);  // the earlier of equal magnitudes
    EXPECT_EQ(m.getSampleInMeter(0)->updated, 1);
}

// At 44.1 kHz and 512-sample blocks the level falls 0.70 dB a block, and
// the held peak goes in the 87th block counted from the one that set it.
TEST(AudioLevelMeterTest, Ballistics) {
    AudioLevelMeter m;
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> signal(100 * kBlock, 0.0);
    signal[0] = 1.0;
    h.setInput(0, signal);
    PortMeter& meter = *m.getSampleInMeter(0);
    h.runBlocks(kBlock);
    EXPECT_EQ(meter.level, 1.0f);
    float previous = meter.level;
    for (int block = 2; block <= 87; ++block) {
        h.runBlocks(kBlock);
        const double fall = 20.0 * std::log10(static_cast<double>(meter.level) / previous);
        EXPECT_NEAR(fall, -0.6990, 1e-3) << block;  // 20 log10(0.5) x 10 x 512 / 44100
        previous = meter.level;
        if (block < 87)
            EXPECT_EQ(meter.peakHold, 1.0f) << block;
        else
            EXPECT_EQ(meter.peakHold, 0.0f);
    }
    EXPECT_EQ(meter.signedPeak, 0.0f);
}

TEST(AudioLevelMeterTest, ClipThresholdAndInfinity) {
    struct Case {
        double peak;
        bool clip;
        float level;
    };
    const Case cases[] = {
#if VORBEL_DOUBLE_SAMPLES
        {1.0001, false, static_cast<float>(1.0001)},
#endif
        {1.00009, false, static_cast<float>(static_cast<Sample>(1.00009))},
        {1.0002, true, static_cast<float>(static_cast<Sample>(1.0002))},
        {std::numeric_limits<double>::infinity(), true, FLT_MAX},
    };
    for (const Case& c : cases) {
        AudioLevelMeter m;
        test::ModuleHarness h(m, kBlock, 44100);
        std::vector<double> signal(kBlock, 0.0);
        signal[7] = c.peak;
        h.setInput(0, signal);
        h.runBlocks(kBlock);
        EXPECT_EQ(m.getSampleInMeter(0)->clipped != 0, c.clip) << c.peak;
        EXPECT_EQ(m.getSampleInMeter(0)->level, c.level) << c.peak;
        EXPECT_EQ(m.getSampleInMeter(0)->peakHold, c.level) << c.peak;
    }
}

// Peaks, clips and falling levels on both inputs, block after block.
TEST(AudioLevelMeterTest, RenderPathDoesNotAllocate) {
    AudioLevelMeter m;
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> left(10 * kBlock, 0.0), right(10 * kBlock, 0.0);
    for (std::size_t b = 0; b < 10; ++b) {
        left[b * kBlock + 3] = 0.1 * static_cast<double>(b);
        right[b * kBlock + 9] = b % 3 == 0 ? -1.5 : 0.2;
    }
    h.setInput(0, left);
    h.setInput(1, right);
    test::expectSecondBlockAllocatesNothing([&] { h.pullBlock(); }, 8);
    EXPECT_NE(m.getSampleInMeter(1)->clipped, 0);
}

} // namespace level_meter_test
} // namespace kestro
