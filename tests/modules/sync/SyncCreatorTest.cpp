// The sync creator against closed forms: the reset's sample position and
// offset, a gate drop holding the block, the tempo fallback (also for
// non-finite means), the loop, and the bar-line signature change and the
// bars that follow it.

#include "modules/sync/SyncCreator.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro::test {
namespace sync_creator_test {

constexpr int kBlock = 512;
constexpr int kRate = 44100;
constexpr double kAdvance = kBlock * 2.0 / kRate;  // quarter notes per block at 120 BPM
using C = SyncCreator;

struct Rig {
    Rig() : h(m, kBlock, kRate) {}

    // The inputs' signals for `blocks` blocks, each a constant unless set.
    void constant(std::uint32_t input, double value, int blocks) {
        h.setConstantInput(input, value, static_cast<std::size_t>(blocks) * kBlock);
    }
    // Reads block k's inputs, then publishes for block k + 1.
    const SyncInfo& block(int k) {
        m.clockTick(static_cast<std::uint64_t>(k) * kBlock, false);
        m.connectListeners();
        return m.getSourceSyncInfo();
    }

    C m;
    ModuleHarness h;
};

TEST(SyncCreatorTest, PlaysAtTheTempoAndResetsToTheOffset) {
    Rig rig;
    const int blocks = 20;
    rig.constant(C::PlayingIn, 1.0, blocks);
    rig.constant(C::TempoIn, 120.0, blocks);
    std::vector<double> reset(static_cast<std::size_t>(blocks) * kBlock, 0.0);
    reset[5 * kBlock + 100] = 1.0;
    rig.h.setInput(C::ResetIn, reset);
    // An offset ramp whose mean over block 5 is 0.25.
    std::vector<double> offset(static_cast<std::size_t>(blocks) * kBlock, 0.25);
    offset[5 * kBlock] = 0.0;
    offset[5 * kBlock + 1] = 0.5;
    rig.h.setInput(C::OffsetIn, offset);
    for (int k = 0; k < 5; ++k) {
        const SyncInfo& info = rig.block(k);
        EXPECT_NEAR(info.ppqPos, (k + 1) * kAdvance + 0.25, 1e-12) << k;
        EXPECT_EQ(info.tempo, 120.0);
        EXPECT_TRUE(info.playing);
    }
    const SyncInfo& afterReset = rig.block(5);
    EXPECT_EQ(afterReset.samplePos, kBlock - 100);
    EXPECT_EQ(afterReset.ppqPos, 0.25);
    EXPECT_EQ(afterReset.barStartPos, 0.0);
    const SyncInfo& next = rig.block(6);
    EXPECT_NEAR(next.ppqPos, kAdvance + 0.25, 1e-12);
    EXPECT_EQ(next.samplePos, kBlock - 100 + kBlock);
}

TEST(SyncCreatorTest, AGateDropHoldsTheWholeBlock) {
    Rig rig;
    std::vector<double> gate(3 * kBlock, 1.0);
    gate[kBlock + 300] = 0.0;
    rig.h.setInput(C::PlayingIn, gate);
    rig.constant(C::TempoIn, 120.0, 3);
    EXPECT_NEAR(rig.block(0).ppqPos, kAdvance, 1e-12);
    const SyncInfo& held = rig.block(1);
    EXPECT_NEAR(held.ppqPos, kAdvance, 1e-12);
    EXPECT_FALSE(held.playing);
    EXPECT_TRUE(held.transportChanged);
    EXPECT_NEAR(rig.block(2).ppqPos, 2 * kAdvance, 1e-12);
}

TEST(SyncCreatorTest, TempoFallsBackTo120AndNonFiniteInputsReadZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double tempo, offset;
        double expectedTempo;
    };
    // A mean of 0.05 itself depends on the sum's rounding: 0.04 and 0.06 are
    // clear of it.
    const Case cases[] = {{0.0, 0.0, 120.0},  {0.04, 0.0, 120.0}, {-90.0, 0.0, 120.0}, {nan, 0.0, 120.0},
                          {inf, 0.0, 120.0},  {90.0, nan, 90.0},  {90.0, inf, 90.0},   {0.06, 0.0, 0.06}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " " << c.offset);
        Rig rig;
        rig.constant(C::PlayingIn, 1.0, 1);
        rig.constant(C::TempoIn, c.tempo, 1);
        rig.constant(C::OffsetIn, c.offset, 1);
        const SyncInfo& info = rig.block(0);
        // The input carries the build's sample type.
        const double tempo = static_cast<double>(static_cast<Sample>(c.expectedTempo));
        EXPECT_NEAR(info.tempo, tempo, 1e-12);
        EXPECT_TRUE(std::isfinite(info.ppqPos));
        EXPECT_NEAR(info.ppqPos, kBlock * tempo / 60.0 / kRate, 1e-12);
    }
}

TEST(SyncCreatorTest, LoopsFromTheCycleEndBackToItsStart) {
    // Cycle 4 to 8: the first block past 8 moves back by 4, within the block.
    Rig rig;
    const int blocks = 1200;
    rig.constant(C::PlayingIn, 1.0, blocks);
    rig.constant(C::TempoIn, 120.0, blocks);
    rig.constant(C::LoopingIn, 1.0, blocks);
    rig.constant(C::CycleStartIn, 4.0, blocks);
    rig.constant(C::CycleEndIn, 8.0, blocks);
    // The running count reaches 8 after trunc(8 / kAdvance) + 1 blocks.
    const int past = static_cast<int>(8.0 / kAdvance) + 1;
    for (int k = 0; k + 1 < past; ++k)
        rig.block(k);
    const SyncInfo& looped = rig.block(past - 1);
    EXPECT_NEAR(looped.ppqPos, past * kAdvance - 4.0, 1e-9);
    EXPECT_TRUE(looped.looping);
    EXPECT_EQ(looped.cycleStartPos, 4.0);
    EXPECT_EQ(looped.cycleEndPos, 8.0);
    EXPECT_NEAR(rig.block(past).ppqPos, (past + 1) * kAdvance - 4.0, 1e-9);
    // The next passes stay in the cycle too.
    for (int k = past + 1; k < blocks; ++k) {
        const double ppq = rig.block(k).ppqPos;
        ASSERT_TRUE(ppq >= 4.0 && ppq <= 8.0) << k << ": " << ppq;
    }
}

// A steady tempo whose bar lines fall on block boundaries (93.75 BPM at
// 48 kHz in blocks of 4096: a bar is 30 blocks): the record of each bar's
// first block starts exactly on 4 m with the bar line on its first sample,
// and no other block holds a bar line. A position summed block by block
// drifts off them.
TEST(SyncCreatorTest, BarLinesStayOnTheirSamples) {
    constexpr int kBig = 4096, kBigRate = 48000, kBlocks = 360;
    C m;
    ModuleHarness h(m, kBig, kBigRate);
    h.setConstantInput(C::PlayingIn, 1.0, static_cast<std::size_t>(kBlocks) * kBig);
    h.setConstantInput(C::TempoIn, 93.75, static_cast<std::size_t>(kBlocks) * kBig);
    std::int64_t wrong = 0;
    for (int k = 0; k < kBlocks; ++k) {
        m.clockTick(static_cast<std::uint64_t>(k) * kBig, false);
        m.connectListeners();
        // Block k + 1's record.
        const SyncInfo& info = m.getSourceSyncInfo();
        const bool onBar = (k + 1) % 30 == 0;
        const double bar = 4.0 * ((k + 1) / 30);
        const bool right = onBar ? info.ppqPos == bar && info.barStartPos == bar && info.samplesToBarStart == 0
                                 : info.samplesToBarStart >= kBig;
        if (!right && ++wrong <= 3)
            ADD_FAILURE() << "block " << k + 1 << ": ppq " << info.ppqPos << ", bar line in " << info.samplesToBarStart;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SyncCreatorTest, ACycleEndingBeforeItsStartDoesNotLoop) {
    Rig rig;
    rig.constant(C::PlayingIn, 1.0, 10);
    rig.constant(C::TempoIn, 120.0, 10);
    rig.constant(C::LoopingIn, 1.0, 10);
    rig.constant(C::CycleStartIn, 0.1, 10);
    rig.constant(C::CycleEndIn, 0.05, 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(rig.block(k).ppqPos, (k + 1) * kAdvance, 1e-12) << k;
}

TEST(SyncCreatorTest, ANumeratorChangeWaitsForTheBarLine) {
    Rig rig;
    const int blocks = 400;
    rig.constant(C::PlayingIn, 1.0, blocks);
    rig.constant(C::TempoIn, 120.0, blocks);
    int k = 0;
    while (rig.block(k).ppqPos < 5.0)
        ++k;
    setParam(rig.m, C::NumeratorId, 2.0);  // 3/4
    while (rig.block(++k).ppqPos < 8.0 - 1e-9)
        EXPECT_EQ(rig.m.getSourceSyncInfo().numerator, 4) << k;
    EXPECT_EQ(rig.m.getSourceSyncInfo().numerator, 3);
}

// A signature chosen while playing starts at the bar line it waits for, and
// its bars follow on from there: 4/4 until 8, then bars of L quarter notes
// starting at 8, 8 + L, 8 + 2 L... At 93.75 BPM and 48 kHz a block of 1024
// is 1/30 quarter note, so each bar line opens a block.
TEST(SyncCreatorTest, ASignatureChangedWhilePlayingCountsBarsFromItsBarLine) {
    constexpr int kSmall = 1024, kBigRate = 48000, kBlocks = 900;
    struct Case {
        double numeratorIndex, denominatorIndex;
        double barLength;
    };
    const Case cases[] = {{2, 2, 3.0}, {6, 3, 3.5}, {4, 3, 2.5}, {5, 2, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numeratorIndex + 1 << " / index " << c.denominatorIndex);
        C m;
        ModuleHarness h(m, kSmall, kBigRate);
        h.setConstantInput(C::PlayingIn, 1.0, static_cast<std::size_t>(kBlocks) * kSmall);
        h.setConstantInput(C::TempoIn, 93.75, static_cast<std::size_t>(kBlocks) * kSmall);
        std::int64_t wrong = 0;
        for (int k = 0; k < kBlocks; ++k) {
            if (k == 150)  // ppq 5, bar 2
                setParam(m, C::NumeratorId, c.numeratorIndex), setParam(m, C::DenominatorId, c.denominatorIndex);
            m.clockTick(static_cast<std::uint64_t>(k) * kSmall, false);
            m.connectListeners();
            // Block k + 1 starts at (k + 1) / 30 quarter notes.
            const SyncInfo& info = m.getSourceSyncInfo();
            const int at = k + 1;
            const int bar = 30 * static_cast<int>(c.barLength * 2) / 2;  // blocks per bar after the change
            double barStart = 4.0 * (at / 120);
            bool onBar = at % 120 == 0;
            if (at >= 240) {
                barStart = 8.0 + c.barLength * ((at - 240) / bar);
                onBar = (at - 240) % bar == 0;
            }
            const bool right = info.playing && info.barStartPos == barStart &&
                               (onBar ? info.samplesToBarStart == 0 : info.samplesToBarStart > 0);
            if (!right && ++wrong <= 3)
                ADD_FAILURE() << "block " << at << ": ppq " << info.ppqPos << ", bar start " << info.barStartPos
                              << " for " << barStart << ", bar line in " << info.samplesToBarStart;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// 3/4 from the bar line at 8 and a loop of four of its bars, 8 to 20: each
// pass comes back into the bars at 8, 11, 14 and 17 (a pass's last block
// may start on 20), not into 3/4 counted from 0 (6, 9, 12...).
TEST(SyncCreatorTest, ALoopKeepsTheBarsOfASignatureChangedWhilePlaying) {
    constexpr int kSmall = 1024, kBigRate = 48000, kBlocks = 1500;
    C m;
    ModuleHarness h(m, kSmall, kBigRate);
    const auto frames = static_cast<std::size_t>(kBlocks) * kSmall;
    h.setConstantInput(C::PlayingIn, 1.0, frames);
    h.setConstantInput(C::TempoIn, 93.75, frames);
    h.setConstantInput(C::LoopingIn, 1.0, frames);
    h.setConstantInput(C::CycleStartIn, 8.0, frames);
    h.setConstantInput(C::CycleEndIn, 20.0, frames);
    int passes = 0;
    double last = 0.0;
    std::int64_t wrong = 0;
    for (int k = 0; k < kBlocks; ++k) {
        if (k == 150)
            setParam(m, C::NumeratorId, 2.0);  // 3/4 at ppq 5
        m.clockTick(static_cast<std::uint64_t>(k) * kSmall, false);
        m.connectListeners();
        const SyncInfo& info = m.getSourceSyncInfo();
        if (info.ppqPos < last)
            ++passes;
        last = info.ppqPos;
        if (info.ppqPos < 8.0)
            continue;
        const double b = info.barStartPos;
        const bool right = (b == 8.0 || b == 11.0 || b == 14.0 || b == 17.0 || b == 20.0) && b <= info.ppqPos + 1e-9 &&
                           info.ppqPos < b + 3.0 + 1e-9;
        if (!right && ++wrong <= 3)
            ADD_FAILURE() << "block " << k + 1 << ": ppq " << info.ppqPos << ", bar start " << b;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(passes, 3);
}

} // namespace sync_creator_test
} // namespace kestro::test
