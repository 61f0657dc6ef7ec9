/*
 * Drives the audio monitor block by block through a module harness and checks the text it
 * publishes. Clock ticks and block runs feed the render side, onNonGuiIdle brings what that side
 * handed over into the activity parameter, and the tests split this text into lines. That order
 * matters: without the idle call a test would still read the previous text. The cases cover line
 * spacing, batches of ten lines, reset of the extremes, huge samples and allocations on the render
 * path.
 */
#include "modules/monitors/AudioMonitor.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestro {
namespace audio_monitor_test {

// Cuts the text at its line breaks and leaves them out. A text whose last line lacks its break
// fails the check at the end, because start then stays short of the size: "a\nb" gives one line
// and stops at 2 of 3 characters.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "every line ends in a line break";
    return lines;
}

std::string activity(AudioMonitor& m) {
    std::string text;
    m.getParameter(AudioMonitor::ActivityId)->getValueAsString(text);
    return text;
}

// Ticks the monitor after each block, as the clock does, for `blocks` blocks.
void tick(AudioMonitor& m, test::ModuleHarness& h, int blocks) {
    // The tick gets the harness time before runBlocks moves it on, so a line carries the start of
    // its block: the first line, made in the eighth block, reads 7 * 512 = 3584, or 0xe00.
    for (int b = 0; b < blocks; ++b) {
        m.clockTick(h.time(), false);
        h.runBlocks(static_cast<std::size_t>(h.dspInfo().blockSize));
    }
}

// Setting the value and firing the update are separate steps. The reset shows in the text only
// after a further block and an idle call.
void pressReset(AudioMonitor& m) {
    m.setParameter(m.getParameter(AudioMonitor::ResetId), true);
    m.fireParameterUpdate(m.getParameter(AudioMonitor::ResetId), true);
}

TEST(AudioMonitorTest, LinePeriodFollowsRateAndBlock) {
    struct Case {
        std::int32_t rate, block, period;
    };
    // The periods match 4096 samples at 44100, scaled with the rate, divided by the block size and
    // rounded down. For 96000/64 that is 4096 * 96000 / 44100 = 8916.4, then 8916.4 / 64 = 139.3,
    // so 139. A block of 8192 gives one half and so a period of 0.
    for (const Case c : {Case{44100, 512, 8}, Case{96000, 64, 139}, Case{44100, 4096, 1}, Case{44100, 8192, 0}}) {
        AudioMonitor m;
        test::ModuleHarness h(m, c.block, c.rate);
        EXPECT_EQ(m.linePeriod(), c.period) << c.rate << "/" << c.block;
    }
}

TEST(AudioMonitorTest, PublishesBatchesOfTenLines) {
    AudioMonitor m;
    test::ModuleHarness h(m, 512, 44100);
    std::vector<double> signal(100 * 512, 0.25);
    // Both outliers lie in blocks that get no line (1000 in block 1, 2000 in block 3, while lines
    // come from blocks 7, 15, 23 and on). They must still reach the min/max line, so the extremes
    // cover the blocks between lines too.
    signal[1000] = -0.5;
    signal[2000] = 0.75;
    h.setInput(0, signal);
    // With a line every 8 blocks, 79 blocks give nine lines and the 80th completes the batch.
    tick(m, h, 79);
    m.onNonGuiIdle();
    EXPECT_EQ(activity(m), AudioMonitor::kColumns);  // nine lines: nothing yet
    tick(m, h, 1);
    m.onNonGuiIdle();
    const auto lines = linesOf(activity(m));
    // One min/max line, one column line and the ten lines of the batch.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Min: -0.500000 Max: +0.750000");
    EXPECT_EQ(lines[1], "Tick          value");
    for (int k = 0; k < 10; ++k) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "0x%x +0.250000", (8 * k + 7) * 512);
        EXPECT_EQ(lines[static_cast<std::size_t>(k) + 2], expected);
    }
    // The next batch starts empty.
    tick(m, h, 8);
    m.onNonGuiIdle();
    EXPECT_EQ(linesOf(activity(m)).size(), 12u);
}

TEST(AudioMonitorTest, StartTextsAndNegativeMaximum) {
    AudioMonitor m;
    test::ModuleHarness h(m, 512, 44100);
    pressReset(m);
    // An input below zero throughout shows that the maximum does not start from 0, which would win
    // over -0.1.
    h.setInput(0, std::vector<double>(512, -0.1));
    tick(m, h, 1);
    m.onNonGuiIdle();
    // After a reset a single block is enough to publish: the text has the extremes and the columns
    // but no value lines, without waiting for a full batch.
    EXPECT_EQ(activity(m), "Min: -0.100000 Max: -0.100000\nTick          value\n");
    bool pressed = true;
    m.getParameter(AudioMonitor::ResetId)->getValue(pressed);
    EXPECT_FALSE(pressed);

    AudioMonitor fresh;
    test::ModuleHarness h2(fresh, 512, 44100);
    fresh.setParameter(fresh.getParameter(AudioMonitor::ResetId), true);
    fresh.fireParameterUpdate(fresh.getParameter(AudioMonitor::ResetId), true);
    // No cable on an unset input: nothing runs, nothing is published.
    fresh.clockTick(0, false);
    fresh.onNonGuiIdle();
    EXPECT_EQ(activity(fresh), AudioMonitor::kColumns);
}

// After "Reset min/max" the min/max line starts again from the next block,
// however the reset finds the monitor: between batches, frozen, with a
// batch waiting for the idle side, pressed twice before a block; and again
// at the next press.
TEST(AudioMonitorTest, ResetStartsTheExtremesFromTheNextBlock) {
    struct Case {
        const char* what;
        bool frozen;
        int blocksBefore;
        bool takenBefore;
        int presses;
    };
    const Case cases[] = {
        {"between batches", false, 5, true, 1},
        {"frozen", true, 5, true, 1},
        {"a batch waiting", false, 80, false, 1},
        {"pressed twice", false, 5, true, 2},
    };
    for (const Case& c : cases) {
        AudioMonitor m;
        test::ModuleHarness h(m, 512, 44100);
        std::vector<double> signal(200 * 512, 0.1);
        // The first five blocks hold the wide extremes of -0.5 and 0.5 that a reset has to forget.
        // Every case runs at least these five blocks before pressing, so one of them surviving
        // would show in the min/max line.
        for (std::size_t b = 0; b < 5; ++b) {
            signal[b * 512 + 3] = -0.5;
            signal[b * 512 + 4] = 0.5;
        }
        // Sample 7 of block 90 lies just past the loop below, which stops at 90 * 512. It is
        // therefore seen only by the one block run after the second press.
        signal[90 * 512 + 7] = -0.2;
        h.setInput(0, signal);
        m.setParameter(m.getParameter(AudioMonitor::FreezeId), c.frozen);
        m.fireParameterUpdate(m.getParameter(AudioMonitor::FreezeId), true);
        tick(m, h, c.blocksBefore);
        if (c.takenBefore)
            m.onNonGuiIdle();
        for (int p = 0; p < c.presses; ++p)
            pressReset(m);
        // The main thread's idle after every block, as it runs.
        while (h.time() < 90 * 512) {
            tick(m, h, 1);
            m.onNonGuiIdle();
        }
        // Only the constant 0.1 was seen since the press, so both extremes are equal.
        EXPECT_EQ(linesOf(activity(m))[0], "Min: +0.100000 Max: +0.100000") << c.what;
        pressReset(m);
        tick(m, h, 1);
        m.onNonGuiIdle();
        EXPECT_EQ(linesOf(activity(m))[0], "Min: -0.200000 Max: +0.100000") << c.what << ", pressed again";
    }
}

// A huge sample keeps every text within its size: the line breaks stay.
TEST(AudioMonitorTest, HugeSamplesStayWithinTheTexts) {
    AudioMonitor m;
    test::ModuleHarness h(m, 512, 44100);
#if VORBEL_DOUBLE_SAMPLES
    const double huge = 1e60;
#else
    const double huge = 1e30;
#endif
    std::vector<double> signal(100 * 512, huge);
    signal[3] = -huge;
    h.setInput(0, signal);
    tick(m, h, 80);
    m.onNonGuiIdle();
    const auto lines = linesOf(activity(m));
    ASSERT_EQ(lines.size(), 12u);
    // Only the start of the number is compared, since the exponent depends on the sample type of
    // the build: 60 with double samples, 30 otherwise.
    EXPECT_EQ(lines[0].rfind("Min: -1.000000e+", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" Max: +1.000000e+"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find(" +1.000000e+"), std::string::npos) << lines[2];
}

// Lines every 8 blocks, a batch published every 80 and taken by the idle
// side after each block, a reset between: only the blocks are counted.
TEST(AudioMonitorTest, RenderPathDoesNotAllocate) {
    AudioMonitor m;
    test::ModuleHarness h(m, 512, 44100);
    std::vector<double> signal(400 * 512);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<double>(i % 1000) / 1000.0 - 0.5;
    h.setInput(0, signal);
    // The warm-up publishes one whole batch and lets the idle side take it before counting begins.
    tick(m, h, 80);
    m.onNonGuiIdle();
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    std::size_t allocations = 0;
    for (int b = 0; b < 300; ++b) {
        if (b == 150) {
            m.setParameter(m.getParameter(AudioMonitor::ResetId), true);
            m.fireParameterUpdate(m.getParameter(AudioMonitor::ResetId), true);
        }
        {
            // The counter lives only for the tick and the pull. The reset calls and the idle call
            // stay outside its scope, as they may allocate.
            test::AllocationCounter counter;
            m.clockTick(h.time(), false);
            h.pullBlock();
            allocations += counter.count();
        }
        m.onNonGuiIdle();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(linesOf(activity(m)).size(), 12u) << "batches went on being published";
}

} // namespace audio_monitor_test
} // namespace kestro
