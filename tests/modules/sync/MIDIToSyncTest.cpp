// Following MIDI clock: the tempo estimate from clock lists (steady, a step
// from 120 to 125, unstamped host clocks, the first clock after creation,
// clocks with equal stamps), rounding and override, the song position
// pointer and the resynchronisation every measure.

#include "modules/sync/MIDIToSync.h"
#include "engine/module/MIDIEvent.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestro::test {
namespace midi_to_sync_test {

constexpr int kBlock = 512;
constexpr int kRate = 48000;
using M = MIDIToSync;

MIDIEvent message(std::uint8_t status, std::int32_t offset = 0, std::uint64_t stamp = 0, std::uint8_t d1 = 0,
                  std::uint8_t d2 = 0) {
    MIDIEvent e;
    e.status = status;
    e.offset = offset;
    e.timeStamp = stamp;
    e.data1 = d1;
    e.data2 = d2;
    return e;
}

struct Rig {
    Rig() : context(kBlock, kRate) { EXPECT_TRUE(m.init(&context, context.getDSPInfo())); }
    ~Rig() { m.setContext(nullptr); }

    // Clocks at the given absolute sample frames (no stamps, as from the
    // host), block by block up to `untilFrame`; returns the tempo published
    // after each block.
    std::vector<double> play(const std::vector<std::int64_t>& frames, std::int64_t untilFrame) {
        std::vector<double> tempi;
        std::size_t next = 0;
        for (; frame < untilFrame; frame += kBlock) {
            std::vector<MIDIEvent> events;
            while (next < frames.size() && frames[next] < frame + kBlock) {
                if (frames[next] >= frame)
                    events.push_back(message(0xF8, static_cast<std::int32_t>(frames[next] - frame)));
                ++next;
            }
            m.readBlock(events, static_cast<std::uint64_t>(frame));
            tempi.push_back(m.getSourceSyncInfo().tempo);
        }
        return tempi;
    }
    template <class V>
    void set(std::int32_t id, V value) {
        setParam(m, id, value);
    }

    FakeVorbelContext context;
    M m;
    std::int64_t frame = 0;
};

// Frames of `count` clocks `spacing` apart from `first`.
std::vector<std::int64_t> clocks(std::int64_t first, std::int64_t spacing, int count) {
    std::vector<std::int64_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + spacing * i);
    return v;
}

TEST(MIDIToSyncTest, SteadyClockKeepsItsTempoAndAStepMovesByThreeQuarters) {
    Rig rig;
    // 120 BPM at 48 kHz: a clock every 1000 samples; 125 BPM: every 960.
    // The first clock only starts the timing; 30 intervals close a group.
    std::vector<std::int64_t> frames = clocks(0, 1000, 91);
    const std::vector<std::int64_t> faster = clocks(90000 + 960, 960, 120);
    frames.insert(frames.end(), faster.begin(), faster.end());
    rig.play(frames, 90000 + kBlock);
    EXPECT_NEAR(rig.m.tempoEstimate(), 120.0, 1e-9);
    // Each group of 30 intervals at 125 moves 3/4 of the rest: 125 - 5/4^g.
    for (int g = 1; g <= 4; ++g) {
        const std::int64_t closing = 90000 + 960 * 30 * g;
        const std::vector<double> tempi = rig.play(frames, closing + 1);
        EXPECT_NEAR(tempi.back(), 125.0 - 5.0 / std::pow(4.0, g), 1e-9) << g;
    }
}

TEST(MIDIToSyncTest, TheFirstClockOnlyStartsTheTiming) {
    // Far from time 0: without the mend the first interval would be the
    // whole time since start and the estimate about a quarter of the tempo.
    Rig rig;
    rig.frame = 48000 * 60;
    rig.play(clocks(48000 * 60, 1000, 31), 48000 * 60 + 31000);
    EXPECT_NEAR(rig.m.tempoEstimate(), 120.0, 1e-9);
}

// "Use last n values" lowered from 30 to 5 or 1 when 19 intervals of a
// group are summed: the next clock closes that group at its own mean, so a
// steady 120 BPM stays 120 in every block (not 19 / 5 intervals' worth
// slower for a group, 51.4 BPM, and climbing back).
TEST(MIDIToSyncTest, ALoweredGroupSizeKeepsASteadyTempo) {
    for (const double n : {5.0, 1.0}) {
        SCOPED_TRACE(n);
        Rig rig;
        const std::vector<std::int64_t> frames = clocks(0, 1000, 200);
        // Clock 0 starts the timing; 109 intervals are three groups and 19.
        rig.play(frames, 109000 + 1);
        ASSERT_NEAR(rig.m.tempoEstimate(), 120.0, 1e-9);
        rig.set(M::GroupSizeId, n);
        for (const double tempo : rig.play(frames, 200000))
            EXPECT_NEAR(tempo, 120.0, 1e-9);
    }
}

TEST(MIDIToSyncTest, StampedClocksAndEqualStampsKeepTheEstimate) {
    Rig rig;
    rig.set(M::GroupSizeId, 2.0);
    std::vector<MIDIEvent> events;
    // Stamped 20833333 ns apart: 2.5e9 / interval = 120.0000019 BPM.
    for (int i = 0; i < 3; ++i)
        events.push_back(message(0xF8, i, 1000000000ull + 20833333ull * i));
    rig.m.readBlock(events, 0);
    EXPECT_NEAR(rig.m.tempoEstimate(), 0.75 * 2.5e9 / 20833333.0 + 0.25 * 120.0, 1e-9);
    const double before = rig.m.tempoEstimate();
    // Three more clocks on the last one's stamp: a group of zero intervals.
    events.assign(3, message(0xF8, 0, 1000000000ull + 2 * 20833333ull));
    rig.m.readBlock(events, kBlock);
    EXPECT_EQ(rig.m.tempoEstimate(), before);
    EXPECT_TRUE(std::isfinite(rig.m.getSourceSyncInfo().tempo));
}

// Clocks stamped from their Start, as Sync To MIDI Clock sends them: Start
// and the clock at stamp 0, then one every 20,833,333 ns (120 BPM), here
// from half a second into the stream of blocks. The first group of 30
// intervals is 625,000,000 ns long, so the estimate stays 120, where the
// clock of stamp 0 timed by its sample made the group 125,000,000 ns and
// the estimate 480 BPM.
TEST(MIDIToSyncTest, ClocksStampedFromTheirStartKeepTheTempo) {
    Rig rig;
    const std::uint64_t start = kRate / 2;
    for (int j = 0; j <= 30; ++j) {
        const std::uint64_t frame = start + 1000 * static_cast<std::uint64_t>(j);
        const std::uint64_t block = frame / kBlock * kBlock;
        std::vector<MIDIEvent> events;
        if (j == 0)
            events.push_back(message(0xFA, static_cast<std::int32_t>(frame - block)));
        const auto stamp = static_cast<std::uint64_t>(std::floor(j * 1e9 / 48.0 + 0.5));
        events.push_back(message(0xF8, static_cast<std::int32_t>(frame - block), stamp));
        rig.m.readBlock(events, block);
    }
    EXPECT_NEAR(rig.m.tempoEstimate(), 120.0, 1e-6);
}

TEST(MIDIToSyncTest, RoundingAndOverride) {
    Rig rig;
    rig.set(M::RoundId, true);
    // 960.5-sample intervals would need fractions; 119.5 BPM is 1004.184...
    // samples. Stamps give the exact interval: 2.5e9 / 119.5 ns.
    rig.set(M::GroupSizeId, 1.0);
    std::vector<MIDIEvent> events{message(0xF8, 0, 1000000000ull),
                                  message(0xF8, 1, 1000000000ull + 20920502ull)};
    rig.m.readBlock(events, 0);
    // 0.75 * 119.5000... + 0.25 * 120 = 119.625 -> 120 after rounding.
    EXPECT_EQ(rig.m.getSourceSyncInfo().tempo, 120.0);
    EXPECT_EQ(rig.m.getParameter(M::TempoId)->isSaveable(), false);
    rig.set(M::OverrideId, true);
    rig.set(M::TempoId, 100.0);
    rig.m.readBlock({}, kBlock);
    EXPECT_EQ(rig.m.getSourceSyncInfo().tempo, 100.0);
    EXPECT_TRUE(rig.m.getParameter(M::TempoId)->isSaveable());
}

// A stored or received override beyond the range of "Tempo" plays at the
// nearest end of it, where 0 or NaN stopped the record at the start and
// 1e300 ran its position beyond the followers' reach.
TEST(MIDIToSyncTest, AnOverrideOutsideTheRangePlaysWithinIt) {
    const struct {
        double set, played;
    } cases[] = {{0.0, 0.001}, {-5.0, 0.001}, {1e300, 999.999}, {std::nan(""), 120.0}, {87.5, 87.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Rig rig;
        rig.set(M::OverrideId, true);
        rig.set(M::TempoId, c.set);
        rig.m.readBlock({message(0xFA)}, 0);
        rig.m.readBlock({}, kBlock);
        const SyncInfo& info = rig.m.getSourceSyncInfo();
        EXPECT_TRUE(info.playing);
        EXPECT_EQ(info.tempo, c.played);
        EXPECT_GT(info.ppqPos, 0.0);
        EXPECT_LT(info.ppqPos, 1.0);
    }
}

// The estimate reaches "Tempo" on the idle tick, not from the render
// thread, which only notes it; while overriding "Tempo" stays the user's.
TEST(MIDIToSyncTest, TheEstimateShowsInTempoOnTheIdleTick) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Rig rig;
    ASSERT_EQ(rig.context.nonGuiIdle.size(), 1u);
    rig.set(M::GroupSizeId, 1.0);
    std::vector<MIDIEvent> events{message(0xF8, 0, 1000000000ull), message(0xF8, 1, 1000000000ull + 25000000ull)};
    events.reserve(2);
    {
        AllocationCounter counter;
        rig.m.readBlock(events, 0);  // 2.5e9 / 25e6 = 100: 0.75 * 100 + 0.25 * 120
        EXPECT_EQ(counter.count(), 0u);
    }
    const auto tempo = [&] {
        double t = 0;
        rig.m.getParameter(M::TempoId)->getValue(t);
        return t;
    };
    EXPECT_EQ(rig.m.getSourceSyncInfo().tempo, 105.0);
    EXPECT_EQ(tempo(), 120.0);
    rig.m.onNonGuiIdle();
    EXPECT_EQ(tempo(), 105.0);
    rig.set(M::OverrideId, true);
    rig.set(M::TempoId, 90.0);
    rig.m.readBlock({message(0xF8, 0, 1000000000ull + 50000000ull)}, kBlock);
    rig.m.onNonGuiIdle();
    EXPECT_EQ(tempo(), 90.0);
}

TEST(MIDIToSyncTest, SongPositionPointer) {
    Rig rig;
    rig.m.readBlock({message(0xF2, 0, 0, 64, 0)}, 0);
    const SyncInfo& info = rig.m.getSourceSyncInfo();
    EXPECT_EQ(info.ppqPos, 16.0);
    EXPECT_EQ(info.barStartPos, 16.0);
    EXPECT_EQ(rig.m.clockCounter(), 384u);
    EXPECT_TRUE(info.transportChanged);
    EXPECT_FALSE(info.playing);
}

TEST(MIDIToSyncTest, ResynchronisesEveryMeasure) {
    // 4/4, "each measure": 96 clocks. After Start, the block that receives
    // clock 96 snaps the position to 4.0, clock 192 to 8.0.
    for (const double numeratorIndex : {3.0, 4.0}) {
        SCOPED_TRACE(numeratorIndex);
        Rig rig;
        rig.set(M::NumeratorId, numeratorIndex);
        rig.m.readBlock({}, 0);
        rig.m.readBlock({message(0xFA)}, kBlock);
        rig.frame = 2 * kBlock;
        const int perBar = static_cast<int>(numeratorIndex + 1) * 24;
        std::vector<std::int64_t> frames = clocks(2 * kBlock, 1000, 3 * perBar);
        std::vector<double> snapped;
        std::size_t next = 0;
        for (; rig.frame < 2 * kBlock + 3 * perBar * 1000; rig.frame += kBlock) {
            std::vector<MIDIEvent> events;
            while (next < frames.size() && frames[next] < rig.frame + kBlock)
                events.push_back(message(0xF8, static_cast<std::int32_t>(frames[next++] - rig.frame)));
            rig.m.readBlock(events, static_cast<std::uint64_t>(rig.frame));
            const std::uint64_t counter = rig.m.clockCounter();
            if (counter % static_cast<std::uint64_t>(perBar) == 0 && counter > 0 && !events.empty())
                snapped.push_back(rig.m.getSourceSyncInfo().ppqPos);
        }
        const double bar = perBar / 24.0;
        ASSERT_EQ(snapped.size(), 3u);
        EXPECT_EQ(snapped[0], bar);
        EXPECT_EQ(snapped[1], 2 * bar);
        EXPECT_EQ(snapped[2], 3 * bar);
    }
}

// A drum machine that keeps sending its clock while stopped (one every
// 1000 samples, 120 BPM at 48 kHz, "each measure" in 4/4): Start, 144
// clocks (6 quarter notes), Stop, 480 clocks (10 seconds), Continue. The
// drummer goes on from 6.0, clock k after the Continue at 6 + k / 24; the
// clocks of the pause move nothing, so the next snap is to 8.0, 48 clocks
// on, and every block stays within a block's advance of the drummer.
TEST(MIDIToSyncTest, ClocksWhileStoppedDoNotMoveTheContinuedPosition) {
    Rig rig;
    rig.set(M::ResyncId, 0.0);
    constexpr std::int64_t kStop = 143500, kContinue = 623500, kEnd = 720000;
    struct Timed {
        std::int64_t frame;
        std::uint8_t status;
    };
    std::vector<Timed> stream{{0, 0xFA}};
    for (std::int64_t f = 0; f < kEnd; f += 1000) {
        if (f > kStop && f - 1000 < kStop)
            stream.push_back({kStop, 0xFC});
        if (f > kContinue && f - 1000 < kContinue)
            stream.push_back({kContinue, 0xFB});
        stream.push_back({f, 0xF8});
    }
    std::size_t next = 0;
    std::uint64_t counterAtStop = 0;
    for (std::int64_t frame = 0; frame < kEnd; frame += kBlock) {
        std::vector<MIDIEvent> events;
        while (next < stream.size() && stream[next].frame < frame + kBlock) {
            events.push_back(message(stream[next].status, static_cast<std::int32_t>(stream[next].frame - frame)));
            ++next;
        }
        rig.m.readBlock(events, static_cast<std::uint64_t>(frame));
        const SyncInfo& info = rig.m.getSourceSyncInfo();
        const std::int64_t end = frame + kBlock;
        if (end > kStop && end - kBlock <= kStop)
            counterAtStop = rig.m.clockCounter();
        if (end > kContinue && end - kBlock <= kContinue)
            EXPECT_EQ(rig.m.clockCounter(), counterAtStop);
        if (frame > kContinue) {
            ASSERT_TRUE(info.playing);
            const double drummer = 6.0 + static_cast<double>(end - kContinue - 500) / 24000.0;
            ASSERT_NEAR(info.ppqPos, drummer, 0.05) << "block at " << frame;
        }
    }
    EXPECT_EQ(counterAtStop, 144u);
    EXPECT_EQ(rig.m.clockCounter(), 144u + (kEnd - kContinue) / 1000);
}

} // namespace midi_to_sync_test
} // namespace kestro::test
