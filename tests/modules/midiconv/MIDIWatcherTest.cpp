/*
 * Checks modules that watch a MIDI stream and derive something from it: a count of sounding notes,
 * the time between messages, a mark where messages fall, or note-offs on a trigger. Each test
 * drives blocks through MIDIDriven and compares sample ranges or outgoing messages. The modules
 * keep state between blocks, so later expectations in a test build on its earlier runs.
 */
#include "modules/midiconv/MIDIActivity.h"
#include "modules/midiconv/MIDINoteCloser.h"
#include "modules/midiconv/MIDITimeDelta.h"
#include "modules/midiconv/MIDIVoiceCounter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>

namespace kestro {
namespace midi_watcher_test {

using test::MIDIDriven;
using test::Msg;

// from..to (exclusive) of out all equal v.
void expectRun(const std::vector<double>& out, int from, int to, double v, const char* what) {
    for (int i = from; i < to; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], v) << what << " @" << i;
}

TEST(MIDIWatcherTest, VoiceCounterCountsNotesAndCentsPerChannel) {
    MIDIDriven<MIDIVoiceCounter> m;
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Current number of voices");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "MIDI Passthrough");
    std::vector<MIDIEvent> in = test::midiEvents({{0x90, 60, 100, 2}, {0x90, 64, 100, 4}, {0x91, 60, 100, 6},
                                                  {0x90, 60, 90, 8}, {0x90, 60, 100, 9}, {0xB0, 123, 0, 10},
                                                  {0x81, 61, 0, 12}});
    // This is the note-on at offset 9, whose cents make it a voice of its own. If the repeat at 8
    // counted too, the output would be 5 there, not 4.
    in[4].cents = 50.0f;
    m.run(in);
    const auto out = m.audioOut(0);
    expectRun(out, 0, 2, 0.0, "before");
    expectRun(out, 2, 4, 1.0, "one");
    expectRun(out, 6, 8, 3.0, "repeat does not count");
    expectRun(out, 9, 10, 4.0, "cents 50 is another voice");
    // Channel 1 loses its three voices and the one on channel 2 remains: 4 - 3 = 1. The note-off
    // at 12 names a note that is not sounding and must not lower the count.
    expectRun(out, 10, 64, 1.0, "controller 123 empties channel 1");
    EXPECT_EQ(m.out().size(), in.size());
    m.run(std::vector<Msg>{});
    expectRun(m.audioOut(0), 0, 64, 1.0, "carried over");
}

TEST(MIDIWatcherTest, TimeDeltaMeasuresAcrossBlocks) {
    MIDIDriven<MIDITimeDelta> m;
    m.changeContext(512);
    m.run(std::vector<Msg>{{0x90, 1, 1, 10}});
    expectRun(m.audioOut(0), 0, 512, 0.0, "waiting");
    // The first block has 512 - 10 = 502 samples left after its message, and 20 more pass here:
    // 522. The clock at 15 neither ends nor restarts the measurement.
    m.run(std::vector<Msg>{{0xF8, 0, 0, 15}, {0xB0, 1, 1, 20}});
    expectRun(m.audioOut(0), 0, 20, 0.0, "until the second message");
    expectRun(m.audioOut(0), 20, 512, 522.0, "a clock in between changes nothing");
    // The first message measures 512 - 20 = 492, but the second, at the same offset, measures 0
    // and replaces it from sample 0 on.
    m.run(std::vector<Msg>{{0xB0, 1, 1, 0}, {0xB0, 2, 2, 0}});
    expectRun(m.audioOut(0), 0, 512, 0.0, "two at one offset give 0");
    m.stop();
    m.start();
    m.run(std::vector<Msg>{{0x90, 1, 1, 10}, {0x90, 1, 1, 30}});
    expectRun(m.audioOut(0), 30, 512, 20.0, "after a restart");
}

TEST(MIDIWatcherTest, ActivityMarksOffsetsInsideTheBlock) {
    MIDIDriven<MIDIActivity> m;
    // Only 0 and 63 lie inside the 64 samples. The offsets 64, -3 and 1 << 30 must not mark
    // samples 1 to 62, yet all six messages pass through.
    m.run(std::vector<Msg>{{0x90, 1, 1, 0}, {0xF8, 0, 0, 0}, {0xB0, 1, 1, 63}, {0xB0, 1, 1, 64},
                           {0xB0, 1, 1, -3}, {0xB0, 1, 1, 1 << 30}});
    auto out = m.audioOut(0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[63], 1.0);
    expectRun(out, 1, 63, 0.0, "between");
    EXPECT_EQ(m.out().size(), 6u);
    m.run(std::vector<Msg>{});
    expectRun(m.audioOut(0), 0, 64, 0.0, "empty block");
}

TEST(MIDIWatcherTest, NoteCloserEndsWhatSoundsAtEachTrigger) {
    MIDIDriven<MIDINoteCloser> m;
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Send Notes Off Trigger");
    m.run(std::vector<Msg>{{0x99, 36, 100, 0}, {0x90, 60, 100, 3}});
    std::vector<double> trigger(64, 0.0);
    trigger[5] = 1.5;
    trigger[6] = 0.999;
    trigger[7] = 2.0;
    trigger[8] = -1.0;
    trigger[20] = 1.0;
    m.setAudio(0, trigger);
    m.run(std::vector<Msg>{{0x90, 62, 100, 5}, {0x90, 64, 100, 10}, {0x80, 62, 0, 30}});
    // At 5 the note-on of 62 goes out first and is then closed with the two notes of the block
    // before. Closings are note-ons with velocity 0, ordered by channel and then note, so 36 on
    // channel 10 comes last though it was played first. Sample 7 finds nothing sounding, and 64 is
    // closed at 20. The late note-off for 62 still passes.
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 62, 100, 5},
                                             {0x90, 60, 0, 5},
                                             {0x90, 62, 0, 5},
                                             {0x99, 36, 0, 5},
                                             {0x90, 64, 100, 10},
                                             {0x90, 64, 0, 20},
                                             {0x80, 62, 0, 30}}));
    // Without triggers in this block, note 70 is still open when the next one begins.
    m.setAudio(0, 0.0);
    m.run(std::vector<Msg>{{0x90, 70, 100, 40}});
    trigger.assign(64, 0.0);
    trigger[2] = 1.0;
    m.setAudio(0, trigger);
    m.run(std::vector<Msg>{{0x90, 71, 100, 9}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 70, 0, 2}, {0x90, 71, 100, 9}})) << "a later note-on stays open";
}

TEST(MIDIWatcherTest, NoAllocationAfterTheFirstBlock) {
    MIDIDriven<MIDINoteCloser> m;
    std::vector<double> trigger(64, 0.0);
    trigger[10] = 1.0;
    m.setAudio(0, trigger);
    m.input() = test::midiEvents({{0x90, 60, 100, 0}, {0x91, 64, 100, 3}, {0x80, 60, 0, 40}});
    m.runHeld();
    // Room is reserved before counting starts, so growth of the output list is not charged to the
    // module.
    m.out().reserve(64);
    MIDIDriven<MIDIVoiceCounter> counter;
    counter.input() = m.input();
    counter.runHeld();
    counter.out().reserve(64);
    test::AllocationCounter allocations;
    for (int k = 0; k < 4; ++k) {
        m.runHeld();
        counter.runHeld();
    }
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations.count(), 0u);
    }
}

#if VORBEL_HAS_DISCRETE
using test::valueEvent;

std::vector<std::pair<std::uint32_t, double>> values(const std::vector<DiscreteEvent>& events) {
    std::vector<std::pair<std::uint32_t, double>> out;
    for (const DiscreteEvent& e : events)
        out.emplace_back(e.offset, e.value);
    return out;
}

TEST(MIDIWatcherTest, DiscreteFormsEmitPerMessage) {
    MIDIDriven<MIDIVoiceCounter> counter(1);
    EXPECT_EQ(counter.getTypeId(), "com.kestro.discrete.MIDIVoiceCounter");
    // The repeat at 3 emits 1 again although the count is unchanged, while the program change at 2
    // emits nothing.
    counter.run(std::vector<Msg>{{0x90, 60, 100, 1}, {0xC0, 1, 0, 2}, {0x90, 60, 100, 3}, {0xB0, 120, 0, 4}});
    EXPECT_EQ(values(counter.discreteOutput(0)),
              (std::vector<std::pair<std::uint32_t, double>>{{1, 1.0}, {3, 1.0}, {4, 0.0}}));

    MIDIDriven<MIDITimeDelta> delta(1);
    delta.run(std::vector<Msg>{{0x90, 1, 1, 10}, {0x90, 1, 1, 25}});
    EXPECT_EQ(values(delta.discreteOutput(0)), (std::vector<std::pair<std::uint32_t, double>>{{25, 15.0}}));

    MIDIDriven<MIDIActivity> activity(1);
    activity.run(std::vector<Msg>{{0x90, 1, 1, 3}, {0xF8, 0, 0, 3}});
    EXPECT_EQ(values(activity.discreteOutput(0)),
              (std::vector<std::pair<std::uint32_t, double>>{{3, 1.0}, {3, 1.0}}));

    MIDIDriven<MIDINoteCloser> closer(1);
    // 0.5 must not close the note and NaN must: the closing at 5, not 4, shows both.
    closer.discreteInput(0) = {valueEvent(4, 0.5), valueEvent(5, std::numeric_limits<double>::quiet_NaN())};
    closer.run(std::vector<Msg>{{0x90, 60, 100, 0}});
    EXPECT_EQ(closer.outMsgs(), (std::vector<Msg>{{0x90, 60, 100, 0}, {0x90, 60, 0, 5}}));
}
#endif

} // namespace midi_watcher_test
} // namespace kestro
