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
    EXPECT_FLOAT_EQ(m.channelMeter(0)->signedPeak, -0.7f);
    EXPECT_FLOAT_EQ(m.channelMeter(1)->signedPeak, 0.3f);  // the earlier of equal magnitudes
    EXPECT_EQ(m.channelMeter(0)->updated, 1);
}

// At 44.1 kHz and 512-sample blocks the level falls 0.70 dB a block, and
// the held peak goes in the 87th block counted from the one that set it.
TEST(AudioLevelMeterTest, Ballistics) {
    AudioLevelMeter m;
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> signal(100 * kBlock, 0.0);
    signal[0] = 1.0;
    h.setInput(0, signal);
    PortMeter& meter = *m.channelMeter(0);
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
        EXPECT_EQ(m.channelMeter(0)->clipped != 0, c.clip) << c.peak;
        EXPECT_EQ(m.channelMeter(0)->level, c.level) << c.peak;
        EXPECT_EQ(m.channelMeter(0)->peakHold, c.level) << c.peak;
    }
}

// A monitor window on the meter reads and resets the port records; the
// panel's records are the meter's own, so neither takes the other's blocks
// and a window starting its records from zero leaves the panel's held peak.
TEST(AudioLevelMeterTest, MonitoringLeavesThePanelsRecordsAlone) {
    AudioLevelMeter m;
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> signal(3 * kBlock, 0.0);
    signal[3] = 0.5;
    signal[kBlock + 9] = -0.25;
    h.setInput(0, signal);
    h.runBlocks(kBlock);
    m.setMonitoring(true);
    *m.getSampleInMeter(0) = {};  // as a monitor window opening
    h.runBlocks(kBlock);
    PortMeter& panel = *m.channelMeter(0);
    PortMeter& port = *m.getSampleInMeter(0);
    EXPECT_EQ(panel.peakHold, 0.5f) << "held from the block before the window";
    EXPECT_EQ(panel.signedPeak, -0.25f);
    EXPECT_EQ(port.peakHold, 0.25f) << "the window's records start at its opening";
    EXPECT_EQ(port.signedPeak, -0.25f);
    port.updated = 0;  // the window took its block
    port.maxLevel = 0.0f;
    EXPECT_EQ(panel.updated, 1) << "the panel still has its block";
    EXPECT_EQ(panel.maxLevel, 0.5f);
    m.setMonitoring(false);
    h.runBlocks(kBlock);
    EXPECT_EQ(port.updated, 0) << "no window: the port records rest";
    EXPECT_EQ(panel.signedPeak, 0.0f);
}

// A new sample rate while a level shows: the level falls from where it was
// by half every 0.1 s of the new rate, and the held peak goes one second
// after it was set, the blocks before the change counted at the old rate.
TEST(AudioLevelMeterTest, BallisticsFollowANewRate) {
    AudioLevelMeter m;
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> signal(400 * kBlock, 0.0);
    signal[0] = 1.0;
    h.setInput(0, signal);
    h.runBlocks(10 * kBlock);
    PortMeter& meter = *m.channelMeter(0);
    const double before = meter.level;
    EXPECT_NEAR(before, std::pow(0.5, 9 * 10.0 * kBlock / 44100.0), 1e-6);
    h.changeContext(static_cast<std::int32_t>(kBlock), 96000);
    h.setInput(0, std::vector<double>(400 * kBlock, 0.0));
    const double held = 10 * static_cast<double>(kBlock) / 44100.0;  // seconds held before the change
    // The block that reaches one second: 1 s = held + n x 512 / 96000.
    const int drop = static_cast<int>(std::ceil((1.0 - held) * 96000.0 / kBlock));
    for (int block = 1; block <= drop; ++block) {
        h.runBlocks(kBlock);
        EXPECT_NEAR(meter.level / before, std::pow(0.5, block * 10.0 * kBlock / 96000.0), 1e-5) << block;
        EXPECT_EQ(meter.peakHold, block < drop ? 1.0f : 0.0f) << block;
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
    EXPECT_NE(m.channelMeter(1)->clipped, 0);
}

} // namespace level_meter_test
} // namespace kestro
