/*
 * Plays notes through VorbelMIDIEcho and checks when echoes start and end, how loud they are and
 * whether their voices are given back. The timing tests go through render, which cuts a list of
 * events at absolute frames into blocks and puts the output back on absolute frames, so one
 * expected list serves any block size. The load tests run blocks directly and count starts against
 * ends, since there the exact output matters less than that nothing is left sounding. The engine
 * keeps its voices and pending echoes between runs, so empty blocks are what let the echoes come
 * out.
 */
#include "modules/midiconv/VorbelMIDIEcho.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>
#include <map>

namespace kestro {
namespace midi_echo_test {

using test::MIDIDriven;
using test::Msg;
using E = VorbelMIDIEcho;

// The time is in `frame`, counted from the start of the rendering. The offset inside `msg` is
// ignored on the way in and 0 on the way out, so expected messages can be written without one.
struct Timed {
    std::int64_t frame;
    Msg msg;
    float cents;
};

// Runs the events (absolute frames) through blocks of `size` samples at
// 48 kHz and answers the output with absolute frames.
std::vector<Timed> render(MIDIDriven<E>& m, const std::vector<Timed>& in, std::int64_t frames,
                          std::int32_t size = 512) {
    m.changeContext(size, 48000);
    std::vector<Timed> out;
    // Whole blocks only, so the rendering can run past `frames`: 100,000 in blocks of 512 takes
    // 196 blocks, 100,352 samples.
    for (std::int64_t start = 0; start < frames; start += size) {
        std::vector<MIDIEvent> block;
        for (const Timed& t : in) {
            // Half open, so an event on a block boundary enters one block only. Frame 300 in
            // blocks of 64 falls in the block starting at 256, at offset 44.
            if (t.frame >= start && t.frame < start + size) {
                block.push_back(test::midiEvent(t.msg.status, t.msg.data1, t.msg.data2,
                                                static_cast<std::int32_t>(t.frame - start)));
                block.back().cents = t.cents;
            }
        }
        m.run(block);
        for (const MIDIEvent& e : m.out())
            out.push_back({start + e.offset, {e.status, e.data1, e.data2, 0}, e.cents});
    }
    return out;
}

// Leaves out the cents, so lists can be compared with == even when the cents are NaN, which equals
// nothing.
std::vector<std::pair<std::int64_t, Msg>> plain(const std::vector<Timed>& t) {
    std::vector<std::pair<std::int64_t, Msg>> out;
    for (const Timed& x : t)
        out.emplace_back(x.frame, x.msg);
    return out;
}

// Velocity falls by the same amount each time, not by a ratio: about 38 from 127 gives 89, 51 and
// 13. A fourth echo at 96,000 would be below 0, and the rendering reaches far enough to show that
// none comes. Each echo lasts 100 samples, like the played note.
TEST(MIDIEchoTest, EchoesDecayOnTheTempoGrid) {
    MIDIDriven<E> m;  // 1/4 at 120 BPM: 24,000 samples at 48 kHz
    const auto out = render(m, {{0, {0x90, 60, 127}, 0.0f}, {100, {0x80, 60, 0}, 0.0f}}, 100000);
    EXPECT_EQ(plain(out), (std::vector<std::pair<std::int64_t, Msg>>{
                              {0, {0x90, 60, 127}}, {100, {0x80, 60, 0}},
                              {24000, {0x90, 60, 89}}, {24100, {0x80, 60, 0}},
                              {48000, {0x90, 60, 51}}, {48100, {0x80, 60, 0}},
                              {72000, {0x90, 60, 13}}, {72100, {0x80, 60, 0}}}));
    // The voice must be given back after its last echo, or the pool would fill up with finished
    // notes.
    EXPECT_EQ(m.engine().voicesInUse(), 0u);
}

// At 120 BPM and 48 kHz a quarter note is 24,000 samples, so these
// intervals are whole samples: every echo starts and ends on its exact
// sample, whatever the block size.
TEST(MIDIEchoTest, EchoesLandOnTheirExactSamplesInEveryBlockSize) {
    // A 1/96 note is 1/24 of a quarter, 24,000 / 24 = 1,000 samples; 1/48 gives 2,000 and 1/12
    // gives 8,000.
    const struct {
        const char* what;
        double durationIndex;
        std::int64_t d;  // the interval in samples
    } cases[] = {{"1/96", 10, 1000}, {"1/48", 8, 2000}, {"1/12", 5, 8000}};
    for (const auto& c : cases) {
        const std::vector<std::pair<std::int64_t, Msg>> want = {
            {0, {0x90, 60, 127}},       {300, {0x80, 60, 0}},           {c.d, {0x90, 60, 89}},
            {c.d + 300, {0x80, 60, 0}}, {2 * c.d, {0x90, 60, 51}},      {2 * c.d + 300, {0x80, 60, 0}},
            {3 * c.d, {0x90, 60, 13}},  {3 * c.d + 300, {0x80, 60, 0}}};
        // In blocks of 1 every event stands at offset 0 of its own block. At 4096 the whole 1/96
        // case, 4,000 samples, fits in one block, so an echo and the ones after it must all come
        // from a single run.
        for (const std::int32_t size : {1, 64, 512, 4096}) {
            MIDIDriven<E> m;
            m.set(E::DurationId, c.durationIndex);
            const auto out = render(m, {{0, {0x90, 60, 127}, 0.0f}, {300, {0x80, 60, 0}, 0.0f}}, 4 * c.d, size);
            EXPECT_EQ(plain(out), want) << c.what << " in blocks of " << size;
        }
    }
}

// Full swing moves the odd echo by half an interval, 24,000 + 12,000 = 36,000, and leaves the even
// one at 48,000. A decay of 0.5 takes 63.5 off each time: 127, then 63.5 rounded to 64, then 0. An
// echo that reaches exactly 0 is still sent, with its end.
TEST(MIDIEchoTest, SwingDelaysOddEchoesAndCentsAreKept) {
    MIDIDriven<E> m;
    m.set(E::SwingId, 1.0);
    m.set(E::DecayId, 0.5);
    const auto out = render(m, {{0, {0x90, 60, 127}, 25.0f}, {100, {0x80, 60, 0}, 25.0f}}, 80000);
    EXPECT_EQ(plain(out), (std::vector<std::pair<std::int64_t, Msg>>{
                              {0, {0x90, 60, 127}}, {100, {0x80, 60, 0}},
                              {36000, {0x90, 60, 64}}, {36100, {0x80, 60, 0}},
                              {48000, {0x90, 60, 0}}, {48100, {0x80, 60, 0}}}));
    for (const Timed& t : out)
        EXPECT_EQ(t.cents, 25.0f) << t.frame;
}

// A note carrying NaN cents is found again at its end: it echoes, its end
// goes out once, and its voice is free afterwards.
TEST(MIDIEchoTest, NotesWithNaNCentsEchoAndFreeTheirVoices) {
    // NaN never equals itself, so a plain == on cents would not find the voice that the note end
    // belongs to. Mono and poly are both run with the same expected output.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const bool mono : {true, false}) {
        MIDIDriven<E> m;
        m.set(E::MonoId, mono ? 1.0 : 0.0);
        const auto out = render(m, {{0, {0x90, 60, 127}, nan}, {100, {0x80, 60, 0}, nan}}, 100000);
        EXPECT_EQ(plain(out), (std::vector<std::pair<std::int64_t, Msg>>{
                                  {0, {0x90, 60, 127}}, {100, {0x80, 60, 0}},
                                  {24000, {0x90, 60, 89}}, {24100, {0x80, 60, 0}},
                                  {48000, {0x90, 60, 51}}, {48100, {0x80, 60, 0}},
                                  {72000, {0x90, 60, 13}}, {72100, {0x80, 60, 0}}}))
            << (mono ? "mono" : "poly");
        EXPECT_EQ(m.engine().voicesInUse(), 0u) << (mono ? "mono" : "poly");
    }
}

TEST(MIDIEchoTest, MonoCutsAndOthersPass) {
    MIDIDriven<E> m;
    // Note 59 cuts 57 on the same sample, with the end ahead of the new start. The cut note leaves
    // no echoes, yet its own late end at 40 still passes through. The controller passes once and
    // is not echoed.
    const auto out = render(m, {{0, {0x90, 57, 100}, 0.0f}, {10, {0x90, 59, 100}, 0.0f}, {20, {0xB0, 7, 1}, 0.0f},
                                {30, {0x80, 59, 0}, 0.0f}, {40, {0x80, 57, 0}, 0.0f}},
                         30000);
    EXPECT_EQ(plain(out), (std::vector<std::pair<std::int64_t, Msg>>{
                              {0, {0x90, 57, 100}}, {10, {0x80, 57, 0}}, {10, {0x90, 59, 100}},
                              {20, {0xB0, 7, 1}}, {30, {0x80, 59, 0}}, {40, {0x80, 57, 0}},
                              {24010, {0x90, 59, 62}}, {24030, {0x80, 59, 0}}}));
}

TEST(MIDIEchoTest, BasicVariantReadsTheIntervalAndFullPoolPassesNotesOn) {
    MIDIDriven<E> m(true);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MIDIEcho.basic");
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Duration in PPQ, ]0.0, ...]");
    m.set(E::MonoId, 0.0);
    m.changeContext(512, 48000);
    m.setAudio(0, -3.0);  // one quarter note
    std::vector<MIDIEvent> ons;
    // Notes 128 and 129 repeat the numbers 0 and 1. Their own cents, set below, make them
    // different notes from the two already sounding, so they ask for voices that the full pool no
    // longer has.
    for (int k = 0; k < 130; ++k)
        ons.push_back(test::midiEvent(0x90, static_cast<std::uint8_t>(k % 128), 100, 0));
    ons[128].cents = 10.0f;
    ons[129].cents = 20.0f;
    m.run(ons);
    EXPECT_EQ(m.out().size(), 130u) << "128 voices sound, the two beyond pass through";
    EXPECT_EQ(m.engine().voicesInUse(), 128u);
}

// Durations no repeat can keep to (far below a sample, or infinite), with
// a decay of 0 that never ends a voice: every block still finishes, with a
// bounded output in which each echo ends, and the echoes come (infinity
// reads one quarter note: 24,000 samples).
TEST(MIDIEchoTest, BasicVariantSurvivesDurationsBelowASampleAndInfinite) {
    // At 1e-300 quarter notes the interval is 2.4e-296 samples. Added to a position of 1.0 it
    // leaves the double unchanged, so a loop that only stepped by the interval would never reach
    // the end of the block.
    const std::pair<const char*, double> cases[] = {
        {"1e-300 quarter notes", 1e-300},
        {"the smallest denormal", std::numeric_limits<double>::denorm_min()},
        {"1e-17 quarter notes", 1e-17},
        {"infinity", std::numeric_limits<double>::infinity()},
    };
    for (const auto& [what, duration] : cases) {
        MIDIDriven<E> m(true);
        m.set(E::MonoId, 0.0);
        m.set(E::DecayId, 0.0);
        m.changeContext(512, 48000);
        m.setAudio(0, duration);
        m.run(std::vector<Msg>{{0x90, 60, 100, 0}, {0x80, 60, 0, 10}});
        std::size_t events = 0;
        int sounding = 0;
        // 48 blocks are 24,576 samples, just enough for the first echo of the infinite duration at
        // 24,000 and its end at 24,010.
        for (int block = 0; block < 48; ++block) {
            if (block > 0)
                m.run(std::vector<Msg>{});
            EXPECT_LE(m.out().size(), 2048u) << what;
            for (const Msg& e : m.outMsgs()) {
                // Only one note is played, so the count must stay at 0 or 1: an echo has to end
                // before the next one starts. Anything that is not a start counts as an end.
                sounding += e.status == 0x90 && e.data2 > 0 ? 1 : -1;
                EXPECT_GE(sounding, 0) << what;
                EXPECT_LE(sounding, 1) << what;
            }
            events += m.out().size();
        }
        // The played note accounts for two events, its start and its end.
        EXPECT_GT(events, 2u) << what << ": echoes beside the played note";
    }
}

// Whatever fills the output or the engine's queues, every note that goes
// out ends: (note, sounding count) over the blocks never drops below 0 and
// is 0 once the echoes are over.
struct Sounding {
    std::map<int, int> count;
    int unstarted = 0;
    void add(const std::vector<Msg>& out) {
        for (const Msg& e : out) {
            // 0x80 and 0x90 share their top three bits, so this one mask keeps both kinds on every
            // channel and skips the rest: 0xB0 & 0xE0 is 0xA0.
            if ((e.status & 0xE0) != 0x80)
                continue;
            int& n = count[e.data1];
            // A 0x90 with velocity 0 is a note end and counts down.
            n += (e.status & 0xF0) == 0x90 && e.data2 > 0 ? 1 : -1;
            // An end without a start is tallied apart and the count goes back to 0; left at -1 it
            // would cancel a later start and hide a note that never ended.
            if (n < 0)
                ++unstarted, n = 0;
        }
    }
    int left() const {
        int total = 0;
        for (const auto& [note, n] : count)
            total += n;
        return total;
    }
};

TEST(MIDIEchoTest, FullOutputsAndQueuesStillEndEveryNote) {
    {
        MIDIDriven<E> m;  // a flood of controllers before a held note's end
        m.changeContext(512, 48000);
        m.run(std::vector<Msg>{{0x90, 60, 100, 0}});
        Sounding s;
        s.add(m.outMsgs());
        // All 1,030 controllers stand at offset 0, ahead of the note's end at 10, so the end is
        // the event most at risk when room runs short. The first echo is 24,000 samples away, so
        // nothing may be sounding after this block.
        std::vector<Msg> flood(1030, Msg{0xB0, 1, 1, 0});
        flood.push_back({0x80, 60, 0, 10});
        m.run(flood);
        EXPECT_LE(m.out().size(), 2048u);
        s.add(m.outMsgs());
        EXPECT_EQ(s.left(), 0) << "the played note's end went out behind the flood";
    }
    {
        // 128 voices echoing every 48 samples: more records than the queues hold.
        MIDIDriven<E> m(true);
        m.set(E::MonoId, 0.0);
        m.set(E::DecayId, 0.05);
        m.changeContext(512, 48000);
        // 0.002 of 24,000 is 48 samples, so each voice starts about 10 echoes per block, over
        // 1,200 starts for 128 voices before any end is counted.
        m.setAudio(0, 0.002);
        std::vector<Msg> ons, offs;
        for (int k = 0; k < 128; ++k) {
            ons.push_back({0x90, static_cast<std::uint8_t>(k), 127, 0});
            offs.push_back({0x80, static_cast<std::uint8_t>(k), 0, 500});
        }
        Sounding s;
        m.run(ons);
        s.add(m.outMsgs());
        m.run(offs);
        s.add(m.outMsgs());
        // The decay of 0.05 takes 6.35 off 127 each time, about 20 echoes or 960 samples. The
        // notes last 1,012 samples, so 20 further blocks, 10,240 samples, outlast the final end.
        for (int b = 0; b < 20; ++b) {
            m.run(std::vector<Msg>{});
            EXPECT_LE(m.out().size(), 2048u);
            s.add(m.outMsgs());
        }
        EXPECT_EQ(m.engine().voicesInUse(), 0u);
        EXPECT_EQ(s.unstarted, 0);
        EXPECT_EQ(s.left(), 0) << "echo notes left sounding";
    }
}

TEST(MIDIEchoTest, NoAllocationAtFullLoad) {
    MIDIDriven<E> m;
    m.set(E::MonoId, 0.0);
    // Without decay the voices never finish, so all 128 stay busy for the whole measurement.
    m.set(E::DecayId, 0.0);
    m.changeContext(512, 48000);
    std::vector<MIDIEvent> ons, offs;
    for (int k = 0; k < 128; ++k) {
        ons.push_back(test::midiEvent(0x90, static_cast<std::uint8_t>(k), 100, k));
        offs.push_back(test::midiEvent(0x80, static_cast<std::uint8_t>(k), 0, k + 1));
    }
    // Makes the output's room before counting starts, so that only allocations during the echo
    // blocks are seen.
    m.out().reserve(2048);
    m.run(ons);
    m.run(offs);
    test::AllocationCounter counter;
    // 51,200 samples, enough for every voice to echo twice, around 24,000 and 48,000.
    for (int k = 0; k < 100; ++k)
        m.run(std::vector<MIDIEvent>{});
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(m.engine().voicesInUse(), 128u);
}

} // namespace midi_echo_test
} // namespace kestro
