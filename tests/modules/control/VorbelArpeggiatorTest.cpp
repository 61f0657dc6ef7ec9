#include "modules/control/VorbelArpeggiator.h"
#include "engine/dsp/DSPInfo.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace kestro {
namespace vorbel_arpeggiator_test {

using test::MIDIDriven;
using test::Msg;

// An output event at its absolute frame.
struct Timed {
    std::int64_t frame;
    std::uint8_t status;
    std::uint8_t note;
    std::uint8_t velocity;
    bool operator==(const Timed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Timed& t) {
    return os << "{" << t.frame << " " << std::hex << int(t.status) << std::dec << " " << int(t.note) << " "
              << int(t.velocity) << "}";
}

// Runs blocks, the first with `first` as input, and collects every output
// event at its absolute frame.
std::vector<Timed> play(MIDIDriven<VorbelArpeggiator>& m, const std::vector<Msg>& first, int blocks) {
    std::vector<Timed> out;
    const std::int64_t b = m.blockSize();
    for (int k = 0; k < blocks; ++k) {
        m.run(k == 0 ? first : std::vector<Msg>{});
        for (const MIDIEvent& e : m.out())
            out.push_back({k * b + e.offset, e.status, e.data1, e.data2});
    }
    return out;
}

std::vector<std::int64_t> frames(const std::vector<Timed>& events, std::uint8_t status, int note = -1) {
    std::vector<std::int64_t> f;
    for (const Timed& t : events)
        if (t.status == status && (note < 0 || t.note == note))
            f.push_back(t.frame);
    return f;
}

const std::vector<Msg> kChord = {{0x90, 64, 100, 0}, {0x90, 60, 100, 0}, {0x90, 67, 100, 0}};

TEST(VorbelArpeggiatorTest, UpModeChordStepsEverySixteenthAtTheDefaults) {
    // 120 BPM, 44.1 kHz: a step of 5512.5 samples, the note sounding
    // 0.225 of a quarter (4961.25 samples); offsets truncate, times do not.
    for (int block : {512, 64, 100}) {
        MIDIDriven<VorbelArpeggiator> m;
        m.changeContext(block, 44100);
        const std::vector<Timed> out = play(m, kChord, 20000 / block + 1);
        const std::vector<std::int64_t> ons = frames(out, 0x90);
        ASSERT_GE(ons.size(), 4u) << block;
        EXPECT_EQ(std::vector<std::int64_t>(ons.begin(), ons.begin() + 4), (std::vector<std::int64_t>{0, 5512, 11024, 16537}))
            << block;
        EXPECT_EQ(frames(out, 0x80, 60).front(), 4961) << block;
        std::vector<int> notes;
        for (const Timed& t : out)
            if (t.status == 0x90)
                notes.push_back(t.note);
        EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 4), (std::vector<int>{60, 64, 67, 60}));
        EXPECT_EQ(out.front().velocity, 100);
    }
}

TEST(VorbelArpeggiatorTest, SwingAndProportionalDivisionShapeTheSteps) {
    MIDIDriven<VorbelArpeggiator> swung;
    swung.changeContext(512, 44100);
    swung.set(VorbelArpeggiator::SwingId, 0.5);
    std::vector<std::int64_t> ons = frames(play(swung, kChord, 50), 0x90);
    ASSERT_GE(ons.size(), 4u);
    // 6890.625 and 4134.375 samples alternately, every pair 11025.
    EXPECT_EQ(ons[1] - ons[0], 6890);
    EXPECT_EQ(ons[2], 11025);
    EXPECT_EQ(ons[3], 11025 + 6890);

    MIDIDriven<VorbelArpeggiator> divided;
    divided.changeContext(512, 44100);
    divided.set(VorbelArpeggiator::ProportionalId, 1);
    ons = frames(play(divided, kChord, 20), 0x90);
    ASSERT_GE(ons.size(), 4u);
    EXPECT_EQ(ons[1], 1837);
    EXPECT_EQ(ons[3], 5512);  // a whole pass lasts one sixteenth
}

TEST(VorbelArpeggiatorTest, FullSwingWithDivisionAndTinyStepsStayInTheBlockAndEnd) {
    // Swing 1 with proportional division and three notes makes every second
    // on-interval negative; a duration of 1e-30 quarters makes every step
    // nothing. Neither may run events back out of the block or loop forever.
    MIDIDriven<VorbelArpeggiator> swung;
    swung.changeContext(512, 44100);
    swung.set(VorbelArpeggiator::SwingId, 1.0);
    swung.set(VorbelArpeggiator::ProportionalId, 1);
    const std::vector<Timed> out = play(swung, kChord, 40);
    ASSERT_FALSE(out.empty());
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i - 1].frame, out[i].frame);

    MIDIDriven<VorbelArpeggiator> basic(VorbelArpeggiator::Basic);
    basic.setAudio(0, 1e-30);  // still above zero at single precision
    basic.run(kChord);
    basic.run(std::vector<Msg>{});
    ASSERT_FALSE(basic.out().empty());
    for (const MIDIEvent& e : basic.out()) {
        EXPECT_GE(e.offset, 0);
        EXPECT_LT(e.offset, basic.blockSize());
    }
    EXPECT_LE(basic.out().size(), 2u * static_cast<std::size_t>(basic.blockSize()));
}

// A controller on each of count samples from the first.
std::vector<Msg> controllers(int count) {
    std::vector<Msg> flood;
    for (int i = 0; i < count; ++i)
        flood.push_back({0xB0, 1, static_cast<std::uint8_t>(i % 128), i});
    return flood;
}

// Steps of a sample in a 4096-sample block give more events than the
// engine's queue or the output port holds, and so do controllers passing
// through; the port keeps its room. What is dropped must never be the
// note-off of a note-on that went out: once the keys are up, nothing sounds.
TEST(VorbelArpeggiatorTest, FloodsThatOverflowTheQueueOrThePortLeaveNoNoteSounding) {
    struct Case {
        const char* what;
        std::vector<Msg> first;
        std::vector<Msg> flood;
    };
    const std::vector<Case> cases = {
        {"the queue fills",
         {{0x90, 60, 100, 0}, {0x90, 64, 100, 0}, {0x90, 67, 100, 0}},
         {}},
        {"the port fills over several drains",
         {{0x90, 60, 100, 0}},
         {{0x90, 64, 100, 100}, {0x90, 67, 100, 662}, {0x90, 72, 100, 1262}}},
        {"controllers passing through fill the port", {{0x90, 60, 100, 0}}, controllers(2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<VorbelArpeggiator> m(VorbelArpeggiator::Basic);
        m.changeContext(4096, 44100);
        m.setAudio(0, 1e-30);
        std::set<int> sounding;
        auto run = [&](const std::vector<Msg>& in) {
            m.run(in);
            for (const MIDIEvent& e : m.out()) {
                const int key = (e.status & 0x0F) * 128 + e.data1;
                if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
                    sounding.insert(key);
                else if ((e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90)
                    sounding.erase(key);
            }
        };
        run(c.first);
        const std::size_t room = m.out().capacity();
        run(c.flood);
        EXPECT_EQ(m.out().capacity(), room);
        run({{0x80, 60, 0, 0}, {0x80, 64, 0, 0}, {0x80, 67, 0, 0}, {0x80, 72, 0, 0}});
        run({});
        EXPECT_TRUE(m.out().empty());
        EXPECT_EQ(sounding, std::set<int>{});
    }
}

TEST(VorbelArpeggiatorTest, BasicVariantReadsItsDurationInputAndZeroMeansAQuarter) {
    MIDIDriven<VorbelArpeggiator> m(VorbelArpeggiator::Basic);
    m.changeContext(512, 44100);
    m.setAudio(0, 0.0);
    const std::vector<std::int64_t> ons = frames(play(m, kChord, 60), 0x90);
    ASSERT_GE(ons.size(), 2u);
    // A quarter is 22050 samples; 1 - 0.9 falls a hair below 0.1, so the
    // truncated offset may be one sample early.
    EXPECT_NEAR(static_cast<double>(ons[1]), 22050.0, 1.0);
    EXPECT_EQ(m.getTypeId(), "com.kestro.Arpeggiator.basic");
}

TEST(VorbelArpeggiatorTest, ControlChangesPassAndAllNotesOffReleasesEveryEntry) {
    MIDIDriven<VorbelArpeggiator> m;
    m.set(VorbelArpeggiator::OctaveRangeId, 1);
    m.run(kChord);
    m.run(std::vector<Msg>{{0xB0, 123, 0, 10}, {0xE0, 1, 2, 11}});
    const std::vector<Msg> out = m.outMsgs();
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], (Msg{0xB0, 123, 0, 10}));
    for (std::size_t i = 1; i < 7; ++i) {
        EXPECT_EQ(out[i].status, 0x80);
        EXPECT_EQ(out[i].offset, 10);
    }
    EXPECT_EQ(out[7], (Msg{0xE0, 1, 2, 11}));
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
}

// An all-notes-off at the first sample of a block ends the chord there,
// whatever length the host gave the block before it: after a short block
// the note-offs went out up to 99 samples late (at 99 of a block of 100).
TEST(VorbelArpeggiatorTest, AllNotesOffAtABlockStartAfterAShortHostBlockEndsTheNotesThere) {
    for (int shortBlock : {1, 100, 411}) {
        SCOPED_TRACE(shortBlock);
        MIDIDriven<VorbelArpeggiator> m;
        m.changeContext(512, 44100);
        m.run(kChord);
        m.getDSPInfo()->setBlockFrames(shortBlock);
        m.run(std::vector<Msg>{});
        for (int next : {100, 512}) {
            m.getDSPInfo()->setBlockFrames(next);
            m.run(std::vector<Msg>{{0xB0, 123, 0, 0}});
            const std::vector<Msg> out = m.outMsgs();
            ASSERT_EQ(out.size(), 4u) << next;  // the controller and one note-off a key
            for (const Msg& e : out)
                EXPECT_EQ(e.offset, 0) << next;
            m.getDSPInfo()->setBlockFrames(shortBlock);
            m.run(kChord);
            m.run(std::vector<Msg>{});
        }
    }
}

TEST(VorbelArpeggiatorTest, NormalizedVelocityAndNoteInputNeverPassesThrough) {
    MIDIDriven<VorbelArpeggiator> m;
    m.set(VorbelArpeggiator::VelocityId, 2);
    m.run(std::vector<Msg>{{0x93, 60, 5, 0}});
    ASSERT_EQ(m.outMsgs().size(), 1u);
    EXPECT_EQ(m.outMsgs()[0], (Msg{0x93, 60, 102, 0}));
}

// Note bytes of 128 and more read as their seven bits, in the note-off as in
// the note-on it ends: after the key is released the arpeggio falls silent.
TEST(VorbelArpeggiatorTest, AKeySentWithItsTopBitSetStillEnds) {
    struct Case {
        const char* what;
        int variant;
        Msg off;
    };
    const Case cases[] = {
        {"full, note-off", VorbelArpeggiator::Full, {0x80, 0x80 | 60, 0, 0}},
        {"full, note-on of velocity 0", VorbelArpeggiator::Full, {0x90, 0x80 | 60, 0, 0}},
        {"trigger, note-off", VorbelArpeggiator::Trigger, {0x80, 0x80 | 60, 0, 0}},
    };
    for (const Case& c : cases) {
        MIDIDriven<VorbelArpeggiator> m(c.variant);
        m.changeContext(512, 44100);
        if (c.variant == VorbelArpeggiator::Trigger) {
            std::vector<double> triggers(512, 0.0);
            for (std::size_t i = 100; i < triggers.size(); i += 100)
                triggers[i] = 1.0;
            m.setAudio(0, triggers);
        }
        const std::vector<Timed> before = play(m, {{0x90, 0x80 | 60, 100, 0}}, 20);
        ASSERT_FALSE(frames(before, 0x90, 60).empty()) << c.what;
        std::vector<Timed> after = play(m, {c.off}, 20);
        std::vector<Timed> later = play(m, {}, 20);
        after.insert(after.end(), later.begin(), later.end());
        EXPECT_TRUE(frames(after, 0x90).empty()) << c.what << ": no note-on after the release";
    }
}

// Keys 64, 60, 67 pressed together, then one trigger per event with note-offs
// not counted: each trigger gives the next note-on.
std::vector<int> triggeredNotes(int mode, int octaves, int playMode, int count, bool notCounted = true) {
    MIDIDriven<VorbelArpeggiator> m(VorbelArpeggiator::Trigger);
    m.seedRandom(99);
    m.set(VorbelArpeggiator::ModeId, mode);
    m.set(VorbelArpeggiator::PlayModeId, playMode);
    m.set(VorbelArpeggiator::OctaveRangeId, octaves);
    m.set(VorbelArpeggiator::NoteOffNotCountedId, notCounted ? 1 : 0);
    std::vector<double> triggers(static_cast<std::size_t>(m.blockSize()), 0.0);
    for (std::size_t i = 0; i < triggers.size(); i += 2)
        triggers[i] = 1.0;
    m.setAudio(0, triggers);
    std::vector<int> notes;
    for (int block = 0; block < 3 && static_cast<int>(notes.size()) < count; ++block) {
        m.run(block == 0 ? kChord : std::vector<Msg>{});
        for (const MIDIEvent& e : m.out())
            if ((e.status & 0xF0) == 0x90)
                notes.push_back(e.data1);
    }
    if (static_cast<int>(notes.size()) > count)
        notes.resize(static_cast<std::size_t>(count));
    return notes;
}

std::vector<int> repeated(const std::vector<int>& cycle, std::size_t count) {
    std::vector<int> out;
    while (out.size() < count)
        out.push_back(cycle[out.size() % cycle.size()]);
    return out;
}

TEST(VorbelArpeggiatorTest, WorkedExamplesOfEveryOrderedModeOverOneToThreeOctaves) {
    struct Case {
        int mode;
        std::vector<int> cycles[3];
    };
    const Case cases[] = {
        {0, {{60, 64, 67}, {60, 64, 67, 72, 76, 79}, {60, 64, 67, 72, 76, 79, 84, 88, 91}}},
        {1, {{67, 64, 60}, {79, 76, 72, 67, 64, 60}, {91, 88, 84, 79, 76, 72, 67, 64, 60}}},
        {2,
         {{60, 64, 67, 64},
          {60, 64, 67, 72, 76, 79, 76, 72, 67, 64},
          {60, 64, 67, 72, 76, 79, 84, 88, 91, 88, 84, 79, 76, 72, 67, 64}}},
        {3,
         {{60, 64, 67, 67, 64, 60},
          {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60},
          {60, 64, 67, 72, 76, 79, 84, 88, 91, 91, 88, 84, 79, 76, 72, 67, 64, 60}}},
        {4,
         {{67, 64, 60, 64},
          {79, 76, 72, 67, 64, 60, 64, 67, 72, 76},
          {91, 88, 84, 79, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 84, 88}}},
        {5,
         {{67, 67, 64, 60, 60, 64},
          {79, 79, 76, 72, 67, 64, 60, 60, 64, 67, 72, 76},
          {91, 91, 88, 84, 79, 76, 72, 67, 64, 60, 60, 64, 67, 72, 76, 79, 84, 88}}},
        {6, {{64, 60, 67}, {64, 60, 67, 76, 72, 79}, {64, 60, 67, 76, 72, 79, 88, 84, 91}}},
    };
    for (const Case& c : cases) {
        for (int octaves = 0; octaves < 3; ++octaves) {
            const std::vector<int>& cycle = c.cycles[octaves];
            // The inclusive modes repeat a cycle's last note at the start of the next.
            const std::size_t count = cycle.size() * 2;
            EXPECT_EQ(triggeredNotes(c.mode, octaves, 0, static_cast<int>(count)), repeated(cycle, count))
                << "mode " << c.mode << ", octaves " << octaves + 1;
        }
    }
}

TEST(VorbelArpeggiatorTest, OneShotPlaysOnePassAndStops) {
    struct Case {
        int mode;
        int octaves;
        std::vector<int> pass;
    };
    const Case cases[] = {
        {0, 0, {60, 64, 67}},
        {2, 0, {60, 64, 67, 64, 60}},
        {3, 0, {60, 64, 67, 67, 64, 60}},
        {4, 0, {67, 64, 60, 64, 67}},
        {5, 0, {67, 67, 64, 60, 64, 67}},
        {6, 0, {64, 60, 67}},
        {2, 1, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(triggeredNotes(c.mode, c.octaves, 1, 40), c.pass) << "mode " << c.mode;
}

TEST(VorbelArpeggiatorTest, RandomModesStartWithTheFirstKeyAndExclusiveNeverRepeatsAPosition) {
    for (int octaves = 0; octaves < 3; ++octaves) {
        const std::vector<int> exclusive = triggeredNotes(7, octaves, 0, 30);
        ASSERT_EQ(exclusive.size(), 30u);
        EXPECT_EQ(exclusive[0], 64);
        for (std::size_t i = 1; i < exclusive.size(); ++i)
            EXPECT_NE(exclusive[i], exclusive[i - 1]) << i;
        const std::vector<int> inclusive = triggeredNotes(8, octaves, 0, 30);
        EXPECT_EQ(inclusive[0], 64);
        // One pass of a one-shot plays every entry once.
        std::vector<int> pass = triggeredNotes(7, octaves, 1, 40);
        EXPECT_EQ(pass.size(), 3u * static_cast<std::size_t>(octaves + 1));
        std::sort(pass.begin(), pass.end());
        EXPECT_EQ(std::adjacent_find(pass.begin(), pass.end()), pass.end());
    }
}

TEST(VorbelArpeggiatorTest, StoredChoicesOutsideTheirListsReadTheNearestEntry) {
    // A mode stored below the list plays "Up", one above it "Random Inclusive".
    EXPECT_EQ(triggeredNotes(-5, 0, 0, 3), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(triggeredNotes(0, 0, 0, 3), triggeredNotes(std::numeric_limits<int>::min(), 0, 0, 3));
    EXPECT_EQ(triggeredNotes(99, 1, 0, 12), triggeredNotes(8, 1, 0, 12));
    EXPECT_EQ(triggeredNotes(1, 7, 0, 9), triggeredNotes(1, 2, 0, 9));
}

TEST(VorbelArpeggiatorTest, TriggerVariantStepsOnlyOnTriggersOfExactlyOne) {
    MIDIDriven<VorbelArpeggiator> m(VorbelArpeggiator::Trigger);
    std::vector<double> in(static_cast<std::size_t>(m.blockSize()), 0.0);
    in[5] = 0.5;
    in[6] = 2.0;
    in[10] = 1.0;
    in[30] = 1.0;
    m.setAudio(0, in);
    m.run(kChord);
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 60, 100, 10}, {0x80, 60, 0, 30}}));
}

// An octave copy sounding when its key goes up ends at its step; a smaller
// octave range chosen before that step took the copy out of the list and
// its note-off never went out (76 of 60 and 64 played down over two
// octaves sounded on for good, the keys up and all).
TEST(VorbelArpeggiatorTest, ASoundingOctaveCopyLetGoEndsWhenTheRangeShrinks) {
    struct Case {
        int from;
        int to;
        int sounding;
    } const cases[] = {{1, 0, 76}, {2, 0, 88}, {2, 1, 88}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from + 1 << " to " << c.to + 1 << " octaves");
        MIDIDriven<VorbelArpeggiator> m;
        m.set(VorbelArpeggiator::OctaveRangeId, c.from);
        m.set(VorbelArpeggiator::ModeId, 1);  // down, from the highest copy
        std::set<int> sounding;
        auto run = [&](const std::vector<Msg>& in) {
            m.run(in);
            for (const Msg& e : m.outMsgs()) {
                if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
                    sounding.insert(e.data1);
                else if ((e.status & 0xE0) == 0x80)
                    sounding.erase(e.data1);
            }
        };
        run({{0x90, 60, 100, 0}, {0x90, 64, 100, 0}});
        for (int b = 0; b < 10; ++b)
            run({});
        ASSERT_EQ(sounding, std::set<int>{c.sounding});
        run({{0x80, 64, 0, 3}});
        m.set(VorbelArpeggiator::OctaveRangeId, c.to);
        for (int b = 0; b < 100; ++b)
            run({});
        run({{0x80, 60, 0, 3}});
        for (int b = 0; b < 100; ++b)
            run({});
        EXPECT_EQ(sounding, std::set<int>{});
    }
}

TEST(VorbelArpeggiatorTest, NoAllocationWhilePlaying) {
    MIDIDriven<VorbelArpeggiator> m;
    m.set(VorbelArpeggiator::OctaveRangeId, 2);
    m.set(VorbelArpeggiator::ModeId, 7);
    std::vector<Msg> many;
    for (int n = 0; n < 128; ++n)
        many.push_back({0x90, static_cast<std::uint8_t>(n), 90, n / 2});
    m.run(many);
    m.run(std::vector<Msg>{});
    test::AllocationCounter counter;
    for (int k = 0; k < 50; ++k)
        m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace vorbel_arpeggiator_test
} // namespace kestro
