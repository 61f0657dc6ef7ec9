// The three MIDI delays: events leave on the frames a closed form in whole
// samples or quarter notes gives, later settings apply to later arrivals
// only, out-of-range values are kept in range, and nothing allocates while
// events wait.

#include "modules/midiseq/MIDIBasicDelay.h"
#include "modules/midiseq/MIDIDelay.h"
#include "modules/midiseq/MIDISyncedDelay.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/modules/midiseq/MidiseqRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace kestro::test {
namespace midi_delay_test {

using namespace midiseq;

TEST(MIDIDelayTest, TenMillisecondsMoveEveryEvent441Frames) {
    ModuleRun<MIDIDelay> r;
    r.m.set(MIDIDelay::DelayTimeId, 10.0);
    EXPECT_EQ(r.m.delaySamples(), 441);
    // Frames chosen to fall at block starts, ends and across boundaries.
    const std::vector<std::int64_t> frames = {0, 100, 70, 511, 512, 600, 1023, 5000};
    std::multimap<std::int64_t, Msg> in;
    std::vector<Sent> expected;
    std::uint8_t note = 60;
    for (std::int64_t f : frames) {
        in.insert({f, Msg{0x90, note, 100, 0}});
        ++note;
    }
    for (const auto& [f, e] : in)
        expected.push_back({e.status, e.data1, e.data2, f + 441});
    std::stable_sort(expected.begin(), expected.end(), [](const Sent& a, const Sent& b) { return a.frame < b.frame; });
    EXPECT_EQ(r.until(8192, in), expected);
}

TEST(MIDIDelayTest, ZeroDelayPassesInTheSameBlockWaitingEventsFirst) {
    ModuleRun<MIDIDelay> r;
    r.m.set(MIDIDelay::DelayTimeId, 1000.0);  // 44100 samples
    r.until(512, {{300, Msg{0x90, 1, 1, 0}}});
    r.m.set(MIDIDelay::DelayTimeId, 0.0);
    // The waiting event is due at 44400; a new one arrives there too, and one
    // arrives before it: the new delay lets that one overtake.
    const std::multimap<std::int64_t, Msg> in = {{1000, Msg{0x90, 2, 2, 0}}, {44400, Msg{0x90, 3, 3, 0}}};
    const std::vector<Sent> expected = {{0x90, 2, 2, 1000}, {0x90, 1, 1, 44400}, {0x90, 3, 3, 44400}};
    EXPECT_EQ(r.until(45056, in), expected);
}

TEST(MIDIDelayTest, StartForgetsWaitingEventsAndOutOfRangeTimesAreClamped) {
    ModuleRun<MIDIDelay> r;
    r.m.set(MIDIDelay::DelayTimeId, 100.0);
    r.until(512, {{10, Msg{0x80, 60, 0, 0}}});
    EXPECT_EQ(r.m.line().waiting(), 1u);
    r.m.start();
    EXPECT_EQ(r.m.line().waiting(), 0u);
    // Values a layout or OSC may store beyond the parameter's range.
    const struct {
        double ms;
        std::int64_t samples;
    } cases[] = {{300000.0, 13230000}, {1e30, 13230000}, {-5.0, 0}, {std::nan(""), 0}, {2.5, 110}};
    for (const auto& c : cases) {
        Parameter* p = r.m.getParameter(MIDIDelay::DelayTimeId);
        p->setValue(c.ms);
        r.m.parameterChanged(MIDIDelay::DelayTimeId, p);
        EXPECT_EQ(r.m.delaySamples(), c.samples) << c.ms;
    }
}

TEST(MIDIDelayTest, NewRateChangesOnlyLaterArrivals) {
    ModuleRun<MIDIDelay> r;
    r.m.set(MIDIDelay::DelayTimeId, 10.0);
    r.m.changeContext(kBlock, 48000);
    EXPECT_EQ(r.m.delaySamples(), 480);
}

TEST(MIDIBasicDelayTest, InputValueAtTheEventDelaysIt) {
    ModuleRun<MIDIBasicDelay> r;
    // Per-sample delay values: 2.9 at offset 10, 100 at 20, 0 at 30, and out
    // of range or not a number elsewhere.
    std::vector<double> delays(kBlock, 0.0);
    delays[10] = 2.9;
    delays[20] = 100.0;
    delays[30] = 0.0;
    delays[40] = -7.0;
    delays[50] = std::nan("");
    delays[60] = 1e300;
    r.m.setAudio(MIDIBasicDelay::DelayIn, delays);
    r.m.run(std::vector<Msg>{{0x90, 1, 1, 10}, {0x90, 2, 2, 20}, {0x90, 3, 3, 30}, {0x90, 4, 4, 40},
                             {0x90, 5, 5, 50}, {0x90, 6, 6, 60}});
    // The one at 20 waits 100 and is overtaken by the one at 30.
    const std::vector<Msg> expected = {{0x90, 1, 1, 12}, {0x90, 3, 3, 30}, {0x90, 4, 4, 40}, {0x90, 5, 5, 50},
                                       {0x90, 2, 2, 120}};
    EXPECT_EQ(r.m.outMsgs(), expected);
    EXPECT_EQ(MIDIBasicDelay::delayOf(1e300, kBlock), std::numeric_limits<std::int32_t>::max() - kBlock);
    EXPECT_EQ(MIDIBasicDelay::delayOf(-0.5, kBlock), 0);
}

TEST(MIDISyncedDelayTest, AQuarterNoteIs22050FramesAt120WithoutASource) {
    ModuleRun<MIDISyncedDelay> r;
    r.m.set(MIDISyncedDelay::DelayTimeId, 1.0);
    // An event at frame f is due at position (f + 22050) / 22050.
    const std::vector<std::int64_t> frames = {0, 100, 2205, 7000, 30000};
    std::multimap<std::int64_t, Msg> in;
    std::vector<Sent> expected;
    for (std::int64_t f : frames) {
        in.insert({f, Msg{0xB0, 7, static_cast<std::uint8_t>(f % 128), 0}});
        expected.push_back({0xB0, 7, static_cast<std::uint8_t>(f % 128), f + kQuarter});
    }
    EXPECT_EQ(r.until(60000, in), expected);
}

TEST(MIDISyncedDelayTest, ZeroDelayKeepsEveryOffset) {
    MIDIDriven<MIDISyncedDelay> m;
    m.changeContext(kBlock, kRate);
    const std::vector<Msg> in = {{0x90, 60, 100, 0}, {0x90, 61, 100, 1}, {0x90, 62, 100, 100}, {0x90, 63, 100, 511}};
    m.run(in);
    EXPECT_EQ(m.outMsgs(), in);
}

// The frames a Synced Delay of `delay` quarter notes at 120 BPM and 48 kHz
// sends note-ons given at `frames` on, in blocks of b (7 and 100 are a
// host's short blocks within contexts of 8 and 128), played up to `end`.
std::vector<std::int64_t> delayedFrames(const std::vector<std::int64_t>& frames, double delay, std::int32_t b,
                                        std::int64_t end) {
    MIDIDriven<MIDISyncedDelay> m;
    m.changeContext(b, 48000);
    m.getDSPInfo()->setBlockFrames(b);
    m.set(MIDISyncedDelay::DelayTimeId, delay);
    return playedFrames(m, frames, Msg{0x90, 60, 100, 0}, b, end);
}

// A quarter note is 24000 frames: each event comes out that much later, or
// on its own frame with no delay, at every block size; forty seconds in,
// notes every two quarter notes and a sample come out a quarter note or 100
// quarter notes (2,400,000 frames) later on their own frames too: the time
// line is counted in samples, where a sum of 1-sample or 7-sample advances
// sent them one sample early.
TEST(MIDISyncedDelayTest, EveryEventLandsOnItsFrameAtEveryBlockSize) {
    std::vector<std::int64_t> minutesIn;
    for (std::int64_t f = 2000000; f < 2000000 + 24000 * 40; f += 24000 * 2 + 1)
        minutesIn.push_back(f);
    const struct {
        std::vector<std::int64_t> frames;
        std::vector<double> delays;
        std::vector<std::int32_t> blocks;
    } cases[] = {
        {{0, 1, 99, 511, 4095, 7001, 23999, 24000}, {0.0, 1.0}, {1, 7, 64, 100, 512, 4096}},
        {minutesIn, {1.0, 100.0}, {1, 3, 7, 100}},
    };
    for (const auto& c : cases)
        for (const double delay : c.delays)
            for (const std::int32_t b : c.blocks) {
                const auto shift = static_cast<std::int64_t>(delay * 24000);
                std::vector<std::int64_t> expected;
                for (const std::int64_t f : c.frames)
                    expected.push_back(f + shift);
                EXPECT_EQ(delayedFrames(c.frames, delay, b, expected.back() + 1), expected)
                    << "delay " << delay << ", blocks of " << b;
            }
}

TEST(MIDISyncedDelayTest, StoppedSourceDropsInputAndEndsHeldNotesWhenItStops) {
    ModuleRun<MIDISyncedDelay> r;
    SyncTestSource source;
    r.m.setSyncSource(&source);
    source.addListener(&r.m);
    // Playing: two notes go out on channels 5 and 1 and stay held; a third waits.
    r.m.set(MIDISyncedDelay::DelayTimeId, 0.0);
    source.publish(0.0, true, 120.0, kRate, kBlock);
    r.m.run(std::vector<Msg>{{0x94, 64, 100, 0}, {0x90, 62, 90, 5}});
    EXPECT_EQ(r.m.out().size(), 2u);
    r.m.set(MIDISyncedDelay::DelayTimeId, 100.0);
    source.publish(0.1, true, 120.0, kRate, kBlock);
    r.m.run(std::vector<Msg>{{0x90, 70, 90, 0}});
    EXPECT_TRUE(r.m.out().empty());
    // Stopped, the block it stops in: input is dropped, held notes end at 0,
    // channel 1 first; the waiting event stays.
    source.publish(0.2, false, 120.0, kRate, kBlock, true);
    r.m.run(std::vector<Msg>{{0x90, 71, 90, 3}});
    EXPECT_EQ(r.m.outMsgs(), (std::vector<Msg>{{0x90, 62, 0, 0}, {0x94, 64, 0, 0}}));
    EXPECT_EQ(r.m.waiting(), 1u);
    source.publish(0.2, false, 120.0, kRate, kBlock, false);
    r.m.run(std::vector<Msg>{{0x90, 72, 90, 3}});
    EXPECT_TRUE(r.m.out().empty());
    r.m.setSyncSource(nullptr);
}

// A note on still waiting when the source stops keeps its note off: the
// stopped source drops the input's other events, but a note off is queued
// and leaves after its note on. A quarter note's delay; the note on at frame
// 1000 while playing, the stop at block 20, the note off 10 frames later.
TEST(MIDISyncedDelayTest, ANoteOffWhileStoppedFollowsItsWaitingNoteOn) {
    ModuleRun<MIDISyncedDelay> r;
    bool playing = true;
    r.follow([&](std::int64_t k) {
        return ModuleRun<MIDISyncedDelay>::Host{static_cast<double>(k * kBlock) / kQuarter, playing, k == 20};
    });
    r.m.set(MIDISyncedDelay::DelayTimeId, 1.0);
    std::vector<Sent> out = r.until(20 * kBlock, {{1000, Msg{0x90, 60, 100, 0}}});
    playing = false;
    const std::vector<Sent> stopped =
        r.until(80 * kBlock, {{20 * kBlock + 10, Msg{0x80, 60, 0, 0}}, {20 * kBlock + 20, Msg{0x90, 61, 100, 0}}});
    out.insert(out.end(), stopped.begin(), stopped.end());
    const std::vector<Sent> expected = {{0x90, 60, 100, 1000 + kQuarter},
                                        {0x80, 60, 0, 20 * kBlock + 10 + kQuarter}};
    EXPECT_EQ(out, expected);
}

TEST(MIDISyncedDelayTest, OutOfRangeDelayIsClamped) {
    MIDIDriven<MIDISyncedDelay> m;
    m.changeContext(kBlock, kRate);
    Parameter* p = m.getParameter(MIDISyncedDelay::DelayTimeId);
    p->setValue(std::nan(""));
    m.parameterChanged(MIDISyncedDelay::DelayTimeId, p);
    m.run(std::vector<Msg>{{0x90, 60, 100, 0}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 60, 100, 0}}));
}

// Bursts of 1,000 events a block into each delay, 10,000 waiting: no heap
// allocation on the render path once built.
TEST(MIDIDelayRenderTest, BurstsWaitWithoutAllocating) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    MIDIDriven<MIDIDelay> plain;
    MIDIDriven<MIDIBasicDelay> basic;
    MIDIDriven<MIDISyncedDelay> synced;
    plain.set(MIDIDelay::DelayTimeId, 1000.0);
    basic.setAudio(MIDIBasicDelay::DelayIn, 48000.0);
    synced.set(MIDISyncedDelay::DelayTimeId, 100.0);
    std::vector<MIDIEvent> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back(midiEvent(static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x90), static_cast<std::uint8_t>(i % 128),
                                  64, i % 64));
    std::vector<MIDIDriver*> all = {&plain, &basic, &synced};
    for (MIDIDriver* d : all)
        d->input() = burst;
    AllocationCounter counter;
    for (int block = 0; block < 10; ++block)
        for (MIDIDriver* d : all)
            d->runHeld();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(plain.line().waiting(), 10000u);
    EXPECT_EQ(synced.waiting(), 10000u);
}

} // namespace midi_delay_test
} // namespace kestro::test
