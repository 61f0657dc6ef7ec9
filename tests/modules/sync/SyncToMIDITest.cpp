// MIDI clock from a host-like transport: clocks on the frames a closed form
// gives (each once, also on block boundaries), transport messages, Song
// Position Pointer, jumps, far and negative positions.

#include "modules/sync/SyncToMIDI.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestro::test {
namespace sync_to_midi_test {

constexpr int kBlock = 512;
constexpr int kRate = 48000;

// A MIDI event at an absolute frame.
struct Sent {
    std::uint8_t status;
    std::uint8_t data1, data2;
    std::int64_t frame;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* os) {
    *os << std::hex << "{" << int(s.status) << " " << int(s.data1) << " " << int(s.data2) << std::dec << " @"
        << s.frame << "}";
}

struct Rig {
    Rig() {
        m.changeContext(kBlock, kRate);
        m.setSyncSource(&source);
        source.addListener(&m);
    }
    ~Rig() { m.setSyncSource(nullptr); }

    // One block starting at ppq; what it sent, at absolute frames.
    std::vector<Sent> block(double ppq, bool playing, double tempo = 120.0, bool changed = false) {
        source.publish(ppq, playing, tempo, kRate, kBlock, changed);
        m.run(std::vector<Msg>{});
        std::vector<Sent> out;
        for (const MIDIEvent& e : m.out())
            out.push_back({e.status, e.data1, e.data2, frame + e.offset});
        frame += kBlock;
        return out;
    }

    MIDIDriven<SyncToMIDI> m;
    SyncTestSource source;
    std::int64_t frame = 0;
};

// Quarter notes at the start of block k at 120 BPM and 48 kHz.
double ppqOfBlock(std::int64_t k) { return static_cast<double>(k * kBlock) / 24000.0; }

// Clock j lies at 1000 j samples (120 BPM, 48 kHz, 24 per quarter note). It
// is sent in the block that holds that sample, at 512 k + trunc(511 u) with
// u = (1000 j - 512 k) / 512, all in integers here.
std::int64_t clockFrame(std::int64_t j) {
    const std::int64_t at = 1000 * j;
    const std::int64_t k = at / kBlock;
    const std::int64_t r = at - k * kBlock;
    return k * kBlock + (511 * r) / 512;
}

TEST(SyncToMIDITest, ClocksFallOnTheClosedFormFramesForMinutes) {
    Rig rig;
    // Three minutes of blocks.
    const std::int64_t blocks = 180 * kRate / kBlock;
    std::vector<Sent> all;
    for (std::int64_t k = 0; k < blocks; ++k)
        for (const Sent& s : rig.block(ppqOfBlock(k), true))
            all.push_back(s);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], (Sent{0xFA, 0, 0, 0}));
    EXPECT_EQ(all[1], (Sent{0xF8, 0, 0, 0}));
    // Every clock before the end of the last block, once, in order.
    const std::int64_t lastClock = (blocks * kBlock - 1) / 1000;
    ASSERT_EQ(static_cast<std::int64_t>(all.size()), 2 + lastClock);
    for (std::int64_t j = 1; j <= lastClock; ++j) {
        const Sent& s = all[static_cast<std::size_t>(j + 1)];
        ASSERT_EQ(s, (Sent{0xF8, 0, 0, clockFrame(j)})) << "clock " << j;
    }
    EXPECT_EQ(clockFrame(1), 999);
    // Clock 64 lies on the boundary of blocks 124 and 125: first sample of 125.
    EXPECT_EQ(clockFrame(64), 125 * kBlock);
}

TEST(SyncToMIDITest, TransportMessagesAndSongPosition) {
    {
        SCOPED_TRACE("stopped at first: one Stop");
        Rig rig;
        EXPECT_EQ(rig.block(0.0, false), (std::vector<Sent>{{0xFC, 0, 0, 0}}));
        EXPECT_TRUE(rig.block(0.0, false).empty());
    }
    {
        SCOPED_TRACE("from beat 2: Continue, pointer 8, the clocks after 2.0");
        Rig rig;
        std::vector<Sent> first = rig.block(2.0, true);
        ASSERT_GE(first.size(), 2u);
        EXPECT_EQ(first[0], (Sent{0xFB, 0, 0, 0}));
        EXPECT_EQ(first[1], (Sent{0xF2, 8, 0, 0}));
        // Clock 49 (2 + 1/24) is 1000 samples after 2.0.
        std::vector<Sent> next = rig.block(2.0 + ppqOfBlock(1), true);
        ASSERT_EQ(first.size() + next.size(), 3u);
        EXPECT_EQ(next.at(0), (Sent{0xF8, 0, 0, 512 + 487}));
    }
    {
        SCOPED_TRACE("5000 quarter notes: pointer 20000 as 32, 28");
        Rig rig;
        std::vector<Sent> first = rig.block(5000.0, true);
        ASSERT_GE(first.size(), 2u);
        EXPECT_EQ(first[1], (Sent{0xF2, 32, 28, 0}));
    }
    {
        SCOPED_TRACE("transport change while playing sends Continue again");
        Rig rig;
        rig.block(8.0, true);
        std::vector<Sent> again = rig.block(8.0 + ppqOfBlock(1), true, 120.0, true);
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again[0].status, 0xFB);
    }
}

TEST(SyncToMIDITest, LoopJumpsWithAndWithoutStopStart) {
    for (const bool stopStart : {false, true}) {
        SCOPED_TRACE(stopStart);
        Rig rig;
        setParam(rig.m, SyncToMIDI::StopStartId, stopStart);
        std::int64_t k = 0;
        // Play from 0 until just before 8, then jump back to 4.
        while (ppqOfBlock(k + 1) < 8.0)
            rig.block(ppqOfBlock(k++), true);
        std::vector<Sent> jump = rig.block(4.0, true);
        std::vector<std::uint8_t> statuses;
        for (const Sent& s : jump)
            statuses.push_back(s.status);
        const std::int64_t at = rig.frame - kBlock;
        if (stopStart) {
            ASSERT_EQ(jump.size(), 3u);
            EXPECT_EQ(jump[0], (Sent{0xFC, 0, 0, at}));
            EXPECT_EQ(jump[1], (Sent{0xF2, 16, 0, at}));
            EXPECT_EQ(jump[2], (Sent{0xFA, 0, 0, at}));
        } else {
            ASSERT_EQ(jump.size(), 1u);
            EXPECT_EQ(jump[0], (Sent{0xF2, 16, 0, at}));
        }
        // No clock at 4.0 itself; the first is 4 + 1/24, 1000 samples on.
        std::vector<Sent> after = rig.block(4.0 + ppqOfBlock(1), true);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0], (Sent{0xF8, 0, 0, at + 512 + 487}));
    }
}

TEST(SyncToMIDITest, FarAndNegativePositions) {
    {
        SCOPED_TRACE("1e8 quarter notes: 64-bit ticks, about one clock per two blocks");
        Rig rig;
        std::size_t clocks = 0;
        for (std::int64_t k = 0; k < 100; ++k)
            for (const Sent& s : rig.block(1e8 + ppqOfBlock(k), true))
                clocks += s.status == 0xF8;
        // 100 blocks of 512 samples hold 51 or 52 clocks of 1000 samples.
        EXPECT_GE(clocks, 51u);
        EXPECT_LE(clocks, 52u);
    }
    {
        SCOPED_TRACE("pre-roll from -0.5: pointer 0, no clock before 0, the clock at 0 when reached");
        Rig rig;
        std::vector<Sent> all;
        for (std::int64_t k = 0; k < 30; ++k)
            for (const Sent& s : rig.block(-0.5 + ppqOfBlock(k), true))
                all.push_back(s);
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[0], (Sent{0xFB, 0, 0, 0}));
        EXPECT_EQ(all[1], (Sent{0xF2, 0, 0, 0}));
        // Position 0 is 12000 samples on: block 23, offset trunc(511 * 224 / 512).
        EXPECT_EQ(all[2], (Sent{0xF8, 0, 0, 23 * 512 + 223}));
    }
}

TEST(SyncToMIDITest, NoAllocationOnceTheOutputHasRoom) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Rig rig;
    rig.m.out().reserve(64);
    rig.block(0.0, true);
    AllocationCounter counter;
    for (std::int64_t k = 1; k < 200; ++k) {
        rig.source.publish(ppqOfBlock(k), true, 120.0, kRate, kBlock);
        rig.m.runHeld();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace sync_to_midi_test
} // namespace kestro::test
