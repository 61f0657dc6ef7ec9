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

// Clock j lies at 1000 j samples (120 BPM, 48 kHz, 24 per quarter note) and
// is sent on that sample.
std::int64_t clockFrame(std::int64_t j) { return 1000 * j; }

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
        EXPECT_EQ(next.at(0), (Sent{0xF8, 0, 0, 512 + 488}));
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
        EXPECT_EQ(after[0], (Sent{0xF8, 0, 0, at + 512 + 488}));
    }
}

// A host that changes tempo between blocks: the block after the change
// starts where the last one ended, so no pointer goes out and no clock is
// lost or sent twice. Tempos are in hundredths of a BPM so that every frame
// is an exact fraction: block k0 starts at P0 = 512 k0 A / (6000 rate), and
// clock j lies at 6000 rate j / (24 A) before it, at
// 512 k0 + (6000 rate j - 12288 k0 A) / (24 B) from it on.
TEST(SyncToMIDITest, ATempoChangeBetweenBlocksIsNoJump) {
    struct Case {
        std::int64_t before, after;  // hundredths of a BPM
        std::int64_t changeBlock;
    };
    // 300 to 60 at block 25 and 60 to 300 at block 125 change on clock 32
    // exactly (400 and 2000 samples a clock); 133.33 falls between clocks.
    const Case cases[] = {{30000, 6000, 25}, {6000, 30000, 125}, {13333, 6000, 40}, {12000, 13333, 77}};
    constexpr std::int64_t kBlocks = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        Rig rig;
        std::vector<Sent> all;
        for (std::int64_t k = 0; k < kBlocks; ++k) {
            const bool late = k >= c.changeBlock;
            const double ppq = late ? (512.0 * c.changeBlock * c.before + 512.0 * (k - c.changeBlock) * c.after) /
                                          (6000.0 * kRate)
                                    : 512.0 * k * c.before / (6000.0 * kRate);
            for (const Sent& s : rig.block(ppq, true, (late ? c.after : c.before) / 100.0))
                all.push_back(s);
        }
        const std::int64_t f0 = 512 * c.changeBlock;
        const std::int64_t end = 512 * kBlocks;
        std::vector<Sent> want = {{0xFA, 0, 0, 0}};
        for (std::int64_t j = 0;; ++j) {
            // The frame as num / den, sent on floor(num / den).
            std::int64_t num = 6000 * kRate * j, den = 24 * c.before;
            if (num >= 12288 * c.changeBlock * c.before) {
                den = 24 * c.after;
                num = f0 * den + 6000 * kRate * j - 12288 * c.changeBlock * c.before;
            }
            if (num >= end * den)
                break;
            want.push_back({0xF8, 0, 0, num / den});
        }
        EXPECT_EQ(all, want);
    }
}

// Other rates, tempos and block sizes (17 being a host's short block): clock
// j lies at F = 250 rate j / T (T in hundredths of a BPM) and is sent on
// floor(F) at every block size, computed here in integers; an hour at 60
// BPM as well.
TEST(SyncToMIDITest, ClocksFallOnTheirExactFramesAtAnyRateTempoAndBlock) {
    struct Case {
        std::int32_t rate;
        std::int64_t tempo;  // hundredths of a BPM
        std::int32_t block;
        std::int64_t blocks;
    };
    const Case cases[] = {{44100, 6000, 17, 20000},   {96000, 13333, 64, 20000}, {44100, 30000, 1, 200000},
                          {48000, 12000, 4096, 2000}, {96000, 6000, 4096, 3600 * 96000 / 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.tempo / 100.0 << " BPM, blocks of " << c.block);
        MIDIDriven<SyncToMIDI> m;
        SyncTestSource source;
        m.changeContext(c.block, c.rate);
        m.getDSPInfo()->setBlockFrames(c.block);
        m.setSyncSource(&source);
        source.addListener(&m);
        std::int64_t j = 0, wrong = 0;
        for (std::int64_t k = 0; k < c.blocks; ++k) {
            source.publish(static_cast<double>(k * c.block * c.tempo) / (6000.0 * c.rate), true, c.tempo / 100.0,
                           c.rate, c.block);
            m.run(std::vector<Msg>{});
            for (const MIDIEvent& e : m.out()) {
                if (e.status != 0xF8)
                    continue;
                const std::int64_t num = 250 * c.rate * j, den = c.tempo;
                const std::int64_t want = num / den;
                if (k * c.block + e.offset != want && ++wrong <= 3)
                    ADD_FAILURE() << "clock " << j << " on " << k * c.block + e.offset << ", not " << want;
                ++j;
            }
        }
        // Every clock before the end of the last block.
        EXPECT_EQ(j, (c.blocks * c.block * c.tempo - 1) / (250 * c.rate) + 1);
        EXPECT_EQ(wrong, 0);
        m.setSyncSource(nullptr);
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
        // Position 0 is 12000 samples on: block 23, offset 224.
        EXPECT_EQ(all[2], (Sent{0xF8, 0, 0, 23 * 512 + 224}));
    }
    // Beyond 2^53 clocks a block's advance is below the position's rounding:
    // the pointer (4 p mod 16384, exact integers) and then nothing.
    const struct {
        double ppq;
        std::uint8_t data1, data2;
    } beyond[] = {{1e19 + 6144.0, 0, 64}, {1e300, 0, 0}};
    for (const auto& c : beyond) {
        SCOPED_TRACE(c.ppq);
        Rig rig;
        std::vector<Sent> all;
        for (std::int64_t k = 0; k < 10; ++k)
            for (const Sent& s : rig.block(c.ppq + ppqOfBlock(k), true))
                all.push_back(s);
        EXPECT_EQ(all, (std::vector<Sent>{{0xFB, 0, 0, 0}, {0xF2, c.data1, c.data2, 0}}));
    }
}

// 20 blocks at 1,125,000 BPM (200 quarter notes, 4800 clocks a block, more
// than the 513 a block may send), then 120 BPM again: the clocks left over
// are dropped, and from the first block back every clock is on its closed-
// form frame, where the backlog of 85,740 kept 513 clocks in each block for
// 167 blocks more.
TEST(SyncToMIDITest, ClocksLeftByATempoBeyondTheSamplesAreDropped) {
    Rig rig;
    double ppq = 0;
    for (int k = 0; k < 4; ++k, ppq += ppqOfBlock(1))
        rig.block(ppq, true);
    for (int k = 0; k < 20; ++k, ppq += 200.0) {
        std::size_t clocks = 0;
        for (const Sent& s : rig.block(ppq, true, 1125000.0))
            clocks += s.status == 0xF8;
        EXPECT_LE(clocks, static_cast<std::size_t>(kBlock + 1));
    }
    // Back at 120 BPM from 4000 + 2048 / 24000: clock j after 4000 lies
    // 1000 j samples after the frame of 4000, which is 20 blocks on.
    std::vector<Sent> back;
    for (int k = 0; k < 100; ++k)
        for (const Sent& s : rig.block(4000.0 + ppqOfBlock(4 + k), true))
            back.push_back(s);
    std::vector<Sent> want;
    for (std::int64_t j = 3; 1000 * j < kBlock * 104; ++j)
        want.push_back({0xF8, 0, 0, 20 * kBlock + clockFrame(j)});
    EXPECT_EQ(back, want);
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
