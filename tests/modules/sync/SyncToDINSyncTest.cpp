// DIN-sync pulses against closed forms: the grid of note values in samples,
// the pulse lengths, the user length and its clamp, a stop in mid-pulse, a
// loop of an odd number of half periods, and the run gate.

#include "modules/sync/SyncToDINSync.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestro::test {
namespace din_sync_test {

constexpr int kBlock = 512;
constexpr int kRate = 44100;
constexpr int kQuarter = 22050;  // samples per quarter note at 120 BPM

struct Rig {
    // Block sizes are powers of two, as the engine's are.
    explicit Rig(double choice, int blockSize = kBlock) : h(m, blockSize, kRate), block(blockSize) {
        m.setSyncSource(&source);
        source.addListener(&m);
        setParam(m, SyncToDINSync::PulseAtId, choice);
    }
    ~Rig() { m.setSyncSource(nullptr); }

    void setOverride(bool on, double length) {
        setParam(m, SyncToDINSync::UserLengthId, length);
        setParam(m, SyncToDINSync::OverrideId, on);
    }

    // Blocks from ppq on, playing or not; appends the two outputs.
    void run(double& ppq, int blocks, bool playing, double tempo = 120.0) {
        for (int k = 0; k < blocks; ++k) {
            source.publish(ppq, playing, tempo, kRate, block);
            HarnessOutputs out = h.runBlocks(static_cast<std::size_t>(block));
            pulse.insert(pulse.end(), out.samples[0].begin(), out.samples[0].end());
            gate.insert(gate.end(), out.samples[1].begin(), out.samples[1].end());
            if (playing)
                ppq += static_cast<double>(block) * tempo / 60.0 / kRate;
        }
    }

    SyncToDINSync m;
    ModuleHarness h;
    SyncTestSource source;
    int block;
    std::vector<double> pulse, gate;
};

// 1.0 from each start for `length` samples, else 0.
std::vector<double> expectedPulses(std::size_t size, const std::vector<std::int64_t>& starts, std::int64_t length) {
    std::vector<double> v(size, 0.0);
    for (std::int64_t s : starts)
        for (std::int64_t i = s; i < s + length && i < static_cast<std::int64_t>(size); ++i)
            v[static_cast<std::size_t>(i)] = 1.0;
    return v;
}

// The first sample where two signals differ, or -1.
std::int64_t firstDifference(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size())
        return -2;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return static_cast<std::int64_t>(i);
    return -1;
}

TEST(SyncToDINSyncTest, PulsesOnTheGridOfNoteValues) {
    struct Case {
        double choice;
        double periodSamples;  // exact: the grid is 22050 * 4 / N
        std::int64_t length;
    };
    // "1/4": a pulse of 11025 on every whole quarter note but 0; "1/96": 459
    // samples every 918.75; "1/3": 29400 every 58800 in 2/3-note halves.
    const Case cases[] = {{3, 22050.0, 11025}, {12, 918.75, 459}, {2, 29400.0, 14700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        Rig rig(c.choice);
        double ppq = 0.0;
        rig.run(ppq, 300, true);
        std::vector<std::int64_t> starts;
        for (std::int64_t i = 1; std::floor(c.periodSamples * static_cast<double>(i)) < 300.0 * kBlock; ++i)
            starts.push_back(static_cast<std::int64_t>(std::floor(c.periodSamples * static_cast<double>(i))));
        ASSERT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), starts, c.length)), -1);
        EXPECT_EQ(rig.m.maximumLength(), c.length);
        double shown = 0;
        rig.m.onNonGuiIdle();
        rig.m.getParameter(SyncToDINSync::MaxLengthId)->getValue(shown);
        EXPECT_EQ(shown, static_cast<double>(c.length));
        for (double g : rig.gate)
            ASSERT_EQ(g, 1.0);
    }
}

TEST(SyncToDINSyncTest, UserLengthAndItsClamp) {
    {
        SCOPED_TRACE("override 100");
        Rig rig(3);
        rig.setOverride(true, 100);
        double ppq = 0.0;
        rig.run(ppq, 200, true);
        EXPECT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), {kQuarter, 2 * kQuarter, 3 * kQuarter, 4 * kQuarter}, 100)), -1);
    }
    {
        SCOPED_TRACE("a user length above the half period is lowered, and shows so");
        Rig rig(3);
        rig.setOverride(true, 50000);
        double ppq = 0.0;
        rig.run(ppq, 60, true);
        double user = 0;
        rig.m.onNonGuiIdle();
        rig.m.getParameter(SyncToDINSync::UserLengthId)->getValue(user);
        EXPECT_EQ(user, 11025.0);
        EXPECT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), {kQuarter}, 11025)), -1);
    }
    {
        SCOPED_TRACE("a user length set while the override is off waits for the override");
        Rig rig(3);
        setParam(rig.m, SyncToDINSync::UserLengthId, 300.0);
        double ppq = 0.0;
        rig.run(ppq, 60, true);
        EXPECT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), {kQuarter}, 11025)), -1);
        setParam(rig.m, SyncToDINSync::OverrideId, true);
        rig.pulse.clear();
        const std::int64_t from = 60 * kBlock;
        rig.run(ppq, 40, true);
        // The pulse in progress is longer than the new length: its count
        // restarts, so it runs 300 samples more, then the next is 300 long.
        EXPECT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), {0, 2 * kQuarter - from}, 300)), -1);
    }
}

// A stored user length beyond what 32 bits hold is the longest pulse, as
// 999999 is; NaN and negatives give none (a negative one wrote the rest
// before its pulse, ahead of the output block).
TEST(SyncToDINSyncTest, AUserLengthOutsideIntegersIsTheLongestOrNone) {
    const struct {
        double length;
        std::int64_t samples;
    } cases[] = {
        {999999.0, 11025}, {3e9, 11025}, {1e30, 11025}, {INFINITY, 11025},
        {NAN, 0},          {-5000.0, 0}, {-3e9, 0},    {-INFINITY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Rig rig(3);
        rig.setOverride(true, c.length);
        double ppq = 0.0;
        rig.run(ppq, 60, true);
        EXPECT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), {kQuarter}, c.samples)), -1);
    }
}

TEST(SyncToDINSyncTest, StopFreezesAPulseThatFinishesAfterPlay) {
    Rig rig(3);
    double ppq = 0.0;
    // The pulse at 22050 has run 25600 - 22050 samples when the stop comes.
    rig.run(ppq, 50, true);
    rig.run(ppq, 5, false);
    rig.run(ppq, 30, true);
    std::vector<double> expected = expectedPulses(50 * kBlock, {kQuarter}, 11025);
    expected.resize(55 * kBlock, 0.0);
    const std::vector<double> rest = expectedPulses(30 * kBlock, {0}, 11025 - (25600 - kQuarter));
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(firstDifference(rig.pulse, expected), -1);
    for (std::size_t i = 0; i < rig.gate.size(); ++i)
        ASSERT_EQ(rig.gate[i], (i >= 50 * kBlock && i < 55 * kBlock) ? 0.0 : 1.0) << i;
}

TEST(SyncToDINSyncTest, ALoopOfOddHalfPeriodsKeepsPulsesOnTheNoteValues) {
    // "1/4": 112 blocks reach 112 * 512 / 22050 (about 2.6, in the rest after
    // the pulse at 2.0); a jump back by three half periods lands at about
    // 1.1. The grid point at 1.5 stays a rest and the next pulse starts on
    // 2.0, (3.5 * 22050 - 112 * 512) samples after the jump.
    Rig rig(3);
    double ppq = 0.0;
    rig.run(ppq, 112, true);
    rig.pulse.clear();
    ppq -= 1.5;
    rig.run(ppq, 50, true);
    EXPECT_EQ(firstDifference(rig.pulse, expectedPulses(rig.pulse.size(), {77175 - 112 * 512}, 11025)), -1);
}

TEST(SyncToDINSyncTest, NoAllocationAfterTheFirstBlock) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Rig rig(15, 4096);
    double ppq = 0.0;
    rig.source.publish(ppq, true, 999.999, kRate, 4096);
    rig.h.pullBlock();
    AllocationCounter counter;
    for (int k = 1; k < 50; ++k) {
        rig.source.publish(ppq + k * 4096 * 999.999 / 60.0 / kRate, true, 999.999, kRate, 4096);
        rig.h.pullBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A tempo that moves changes the maximum length every block, and a user
// length above it is lowered: the render thread only notes both, the idle
// tick shows them.
TEST(SyncToDINSyncTest, LengthsFoundWhileRenderingShowOnTheIdleTick) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Rig rig(3);
    rig.setOverride(true, 50000);
    double ppq = 0.0;
    rig.run(ppq, 1, true);
    {
        AllocationCounter counter;
        for (const double tempo : {100.0, 90.0, 80.0, 120.0}) {
            rig.source.publish(ppq, true, tempo, kRate, kBlock);
            rig.h.pullBlock();
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    rig.m.onNonGuiIdle();
    double shown = 0, user = 0;
    rig.m.getParameter(SyncToDINSync::MaxLengthId)->getValue(shown);
    rig.m.getParameter(SyncToDINSync::UserLengthId)->getValue(user);
    EXPECT_EQ(shown, 11025.0);  // 1/4 at 120 BPM: half of 22050
    EXPECT_EQ(user, 11025.0);   // lowered at the first block, at 120 BPM
}

} // namespace din_sync_test
} // namespace kestro::test
