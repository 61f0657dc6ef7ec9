// The quantizer against frames worked out from the grid: host at 120 BPM,
// 44.1 kHz, blocks of 512 (a quarter note is 22050 frames, and an event due
// at frame d leaves on floor(d)). Also the mended cases: events on a
// line keep their place, notes are keyed by channel, a note off never leaves
// before its note on, and a jump of the followed position does not strand
// waiting events.

#include "modules/midiseq/MIDIQuantizer.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/modules/midiseq/MidiseqRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro::test {
namespace midi_quantizer_test {

using namespace midiseq;
using Q = MIDIQuantizer;

std::int64_t at(double quarters) { return std::llround(quarters * kQuarter); }

struct FlagCase {
    const char* what;
    bool start, end;
    std::vector<std::pair<std::int64_t, Msg>> in;  // frame, event
    std::vector<Sent> out;
};

// Note on at 0.1 (frame 2205), its off at 0.6 (13230), a controller at 0.3.
const std::vector<std::pair<std::int64_t, Msg>> kNote = {{2205, {0x90, 60, 100, 0}}, {13230, {0x80, 60, 0, 0}}};

TEST(MIDIQuantizerTest, QuarterGridFollowingTheHostPerFlags) {
    const std::vector<FlagCase> cases = {
        {"start only", true, false, kNote, {{0x90, 60, 100, 22050}, {0x80, 60, 0, 33075}}},
        {"both", true, true, kNote, {{0x90, 60, 100, 22050}, {0x80, 60, 0, 44100}}},
        {"end only", false, true, kNote, {{0x90, 60, 100, 2205}, {0x80, 60, 0, 22050}}},
        {"flags off: on their own frames", false, false, kNote, {{0x90, 60, 100, 2205}, {0x80, 60, 0, 13230}}},
        {"controller to the next line", true, false, {{6615, {0xB0, 7, 1, 0}}}, {{0xB0, 7, 1, 22050}}},
        {"controller, flags off", false, false, {{6615, {0xB0, 7, 1, 0}}}, {{0xB0, 7, 1, 6615}}},
        {"note off without a note on keeps its place", true, true, {{13230, {0x80, 61, 0, 0}}},
         {{0x80, 61, 0, 13230}}},
    };
    for (const FlagCase& c : cases) {
        ModuleRun<Q> r;
        r.follow();
        r.m.set(Q::QuantizeStartId, c.start);
        r.m.set(Q::QuantizeEndId, c.end);
        const std::multimap<std::int64_t, Msg> in(c.in.begin(), c.in.end());
        EXPECT_EQ(r.until(50000, in), c.out) << c.what;
    }
}

TEST(MIDIQuantizerTest, GridChoicesAndTheBasicInput) {
    const double denominators[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 192};
    for (int i = 0; i < 14; ++i)
        EXPECT_DOUBLE_EQ(Q::gridOfChoice(i), 4.0 / denominators[i]) << i;
    EXPECT_EQ(Q::gridOfChoice(14), 0.0);
    {
        // "1/8" without a source: a note on at 0.1 leaves at 0.5.
        ModuleRun<Q> r;
        r.m.set(Q::GridId, 5);
        EXPECT_DOUBLE_EQ(r.m.grid(), 0.5);
        EXPECT_EQ(r.until(20000, {{2205, Msg{0x90, 60, 1, 0}}}), (std::vector<Sent>{{0x90, 60, 1, at(0.5)}}));
    }
    // Basic: the grid is the input at the event, 1 when not above 0. 0.25 is
    // frame 5512.5, sent on 5512.
    const struct {
        double input;
        std::int64_t frame;
    } basics[] = {{0.0, at(1.0)}, {-3.0, at(1.0)}, {0.25, 5512}, {std::nan(""), at(1.0)}};
    for (const auto& b : basics) {
        ModuleRun<Q> r(true);
        r.m.setAudio(Q::DurationIn, b.input);
        EXPECT_EQ(r.until(30000, {{2205, Msg{0x90, 60, 1, 0}}}), (std::vector<Sent>{{0x90, 60, 1, b.frame}}))
            << b.input;
    }
}

// An event on a grid line, to within half a sample, is on time: it keeps its
// place instead of moving a whole grid later.
TEST(MIDIQuantizerTest, EventOnALineKeepsItsPlace) {
    for (bool follow : {false, true}) {
        ModuleRun<Q> r;
        if (follow)
            r.follow();
        r.m.set(Q::QuantizeEndId, true);
        const std::vector<Sent> out = r.until(70000, {{at(1.0), Msg{0x90, 60, 1, 0}}, {at(2.0), Msg{0x80, 60, 0, 0}}});
        EXPECT_EQ(out, (std::vector<Sent>{{0x90, 60, 1, at(1.0)}, {0x80, 60, 0, at(2.0)}}))
            << follow;
    }
}

// The same note on two channels: each note off moves with its own note on.
TEST(MIDIQuantizerTest, NotesOnTwoChannelsKeepTheirLengths) {
    ModuleRun<Q> r;
    r.follow();
    const std::multimap<std::int64_t, Msg> in = {{at(0.1), {0x90, 60, 100, 0}},
                                                 {at(0.2), {0x91, 60, 100, 0}},
                                                 {at(0.6), {0x80, 60, 0, 0}},
                                                 {at(0.7), {0x81, 60, 0, 0}}};
    const std::vector<Sent> expected = {{0x90, 60, 100, at(1.0)},
                                        {0x91, 60, 100, at(1.0)},
                                        {0x80, 60, 0, at(1.5)},
                                        {0x81, 60, 0, at(1.5)}};
    EXPECT_EQ(r.until(40000, in), expected);
    EXPECT_EQ(r.m.openNotes(), 0u);
}

// A note on whose note off finds its record leaves before that note off:
// also with NaN cents (one key, as the note monitor keeps it), and when the
// room for open notes is full (the note on then keeps its place, as its
// note off does). Note on 60 at 0.1, its off at 0.6, on channel 1.
TEST(MIDIQuantizerTest, ANoteOffNeverLeavesBeforeItsNoteOn) {
    const struct {
        const char* what;
        float cents;
        int filler;  // open notes of other cents held before
        std::int64_t onFrame, offFrame;
    } cases[] = {
        {"NaN cents", std::nanf(""), 0, at(1.0), at(1.5)},
        {"no room left", 0.0f, static_cast<int>(Q::kOpenNoteRoom), at(0.1), at(0.6)},
    };
    for (const auto& c : cases) {
        ModuleRun<Q> r;
        std::vector<Sent> out;
        std::vector<MIDIEvent> in;
        for (int i = 0; i < c.filler; ++i) {
            in.push_back(midiEvent(0x92, 70, 100, 0));
            in.back().cents = static_cast<float>(i + 1);
        }
        for (std::int64_t k = 0; k * kBlock < 40000; ++k) {
            const std::int64_t start = k * kBlock;
            for (const auto& [frame, status] : {std::pair{at(0.1), 0x91}, std::pair{at(0.6), 0x81}})
                if (frame >= start && frame < start + kBlock) {
                    in.push_back(midiEvent(static_cast<std::uint8_t>(status), 60, status == 0x91 ? 100 : 0,
                                           static_cast<std::int32_t>(frame - start)));
                    in.back().cents = c.cents;
                }
            r.m.run(in);
            in.clear();
            for (const MIDIEvent& e : r.m.out())
                if (e.data1 == 60)
                    out.push_back({e.status, e.data1, e.data2, start + e.offset});
        }
        EXPECT_EQ(out, (std::vector<Sent>{{0x91, 60, 100, c.onFrame}, {0x81, 60, 0, c.offFrame}})) << c.what;
    }
}

// Both flags cleared while a moved note sounds: its note off still moves
// with it (here by 0.9, from 0.6 to 1.5) rather than leaving at 0.6 ahead of
// the note on at 1.0, and no record is left behind. Note on at 0.1, the
// flags cleared at block 10 (0.23), the note off at 0.6.
TEST(MIDIQuantizerTest, ClearingTheFlagsUnderAMovedNoteKeepsItsEndAfterItsStart) {
    const struct {
        const char* what;
        bool end;  // "Quantize Note End" before the flags are cleared
        Msg off;
    } cases[] = {
        {"start only, note off", false, {0x80, 60, 0, 0}},
        {"start only, note on of velocity 0", false, {0x90, 60, 0, 0}},
        {"both flags", true, {0x80, 60, 0, 0}},
    };
    for (const auto& c : cases) {
        ModuleRun<Q> r;
        r.follow();
        r.m.set(Q::QuantizeEndId, c.end);
        const std::multimap<std::int64_t, Msg> in = {{at(0.1), {0x90, 60, 100, 0}}, {at(0.6), c.off}};
        std::vector<Sent> out = r.until(10 * kBlock, in);
        r.m.set(Q::QuantizeStartId, false);
        r.m.set(Q::QuantizeEndId, false);
        const std::vector<Sent> rest = r.until(40000, in);
        out.insert(out.end(), rest.begin(), rest.end());
        const std::vector<Sent> expected = {{0x90, 60, 100, at(1.0)},
                                            {c.off.status, 60, 0, at(1.5)}};
        EXPECT_EQ(out, expected) << c.what;
        EXPECT_EQ(r.m.openNotes(), 0u) << c.what;
    }
}

// A followed position that jumps back (loop wrap) or forward sends the events
// it passed over at offset 0 of the block after the jump.
TEST(MIDIQuantizerTest, AJumpOfTheFollowedPositionStrandsNothing) {
    constexpr std::int64_t kJumpBlock = 56;  // starts at 1.3 quarter notes
    struct Case {
        const char* what;
        double jumpTo;
        std::vector<Sent> out;
    };
    const std::vector<Case> cases = {
        // The note off due at 1.5 leaves when the position wraps to 0.
        {"back", 0.0, {{0x90, 60, 100, at(1.0)}, {0x80, 60, 0, kJumpBlock * kBlock}}},
        // Past 1.5: the same, where before it waited for ever.
        {"forward", 8.0, {{0x90, 60, 100, at(1.0)}, {0x80, 60, 0, kJumpBlock * kBlock}}},
    };
    for (const Case& c : cases) {
        ModuleRun<Q> r;
        r.follow([&](std::int64_t k) {
            const double ppq = k < kJumpBlock ? static_cast<double>(k * kBlock) / kQuarter
                                              : c.jumpTo + static_cast<double>((k - kJumpBlock) * kBlock) / kQuarter;
            return ModuleRun<Q>::Host{ppq, true};
        });
        const std::multimap<std::int64_t, Msg> in = {{2205, {0x90, 60, 100, 0}}, {13230, {0x80, 60, 0, 0}}};
        EXPECT_EQ(r.until(40 * 1024 + 30 * kBlock, in), c.out) << c.what;
        EXPECT_EQ(r.m.waiting(), 0u) << c.what;
    }
}

// Stopped, the source's tempo still drives the module's own line.
TEST(MIDIQuantizerTest, StoppedSourceKeepsTheOwnPositionAtItsTempo) {
    ModuleRun<Q> r;
    r.follow([](std::int64_t) { return ModuleRun<Q>::Host{7.25, false}; });
    r.until(10 * kBlock);
    EXPECT_NEAR(r.m.position(), 10.0 * kBlock / kQuarter, 1e-12);
}

// Without a source, on its own line at 120 BPM and 48 kHz (a quarter note is
// 24000 frames), controllers forty seconds in move to the next quarter line,
// the next multiple of 24000, at every block size: the line is counted in
// samples, where a sum of 1-sample or 7-sample advances sent them a sample
// early.
TEST(MIDIQuantizerTest, OwnLineMinutesInKeepsEveryLineOnItsFrame) {
    constexpr std::int64_t kSampleRate = 48000, kLine = 24000;
    std::vector<std::int64_t> frames, expected;
    for (std::int64_t f = 2000000; f < 3000000; f += 2 * kLine + 1) {
        frames.push_back(f);
        expected.push_back((f + kLine - 1) / kLine * kLine);
    }
    for (const std::int32_t b : {1, 3, 7, 100}) {
        MIDIDriven<Q> m;
        m.changeContext(b, static_cast<std::int32_t>(kSampleRate));
        m.getDSPInfo()->setBlockFrames(b);
        EXPECT_EQ(playedFrames(m, frames, Msg{0xB0, 7, 100, 0}, b, expected.back() + 1), expected)
            << "blocks of " << b;
    }
}

TEST(MIDIQuantizerTest, BurstsDoNotAllocate) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    MIDIDriven<Q> m;
    m.set(Q::QuantizeEndId, true);
    std::vector<MIDIEvent> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back(midiEvent(static_cast<std::uint8_t>((i % 2 ? 0x80 : 0x90) | (i / 128 % 16)),
                                  static_cast<std::uint8_t>(i % 128), 64, i % 64));
    m.input() = burst;
    AllocationCounter counter;
    for (int block = 0; block < 40; ++block)
        m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace midi_quantizer_test
} // namespace kestro::test
