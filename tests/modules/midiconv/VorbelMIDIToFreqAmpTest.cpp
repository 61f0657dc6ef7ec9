/*
 * Drives the module that turns MIDI events into frequency, amplitude, gate and trigger signals,
 * and compares its outputs sample by sample. A test builds an Extractor, sets parameters, hands
 * one 64-sample block of messages to run(), then reads the outputs of that block. Held notes,
 * glide and ramp carry over between blocks of one Extractor, so empty runs let time pass and a new
 * Extractor starts from silence. The tests that look at single samples first call instant(), since
 * glide and smoothing would otherwise blur the moment of a change.
 */
#include "modules/midiconv/VorbelMIDIToFreqAmp.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <limits>

namespace kestro {
namespace note_extractor_test {

using test::MIDIDriven;
using test::Msg;
using Extractor = MIDIDriven<VorbelMIDIToFreqAmp>;
using O = VorbelMIDIToFreqAmp;

// Equal-tempered note n from 8.1758 Hz, written out independently.
double hz(int n, double cents = 0.0) {
    // The note is rounded to float before the cents factor is applied in double, so the result is
    // only as exact as a float; check() therefore compares with a relative tolerance.
    return static_cast<double>(static_cast<float>(8.175798915643709 * std::pow(2.0, n / 12.0))) *
           std::pow(2.0, cents / 1200.0);
}

// Glide and smoothing off: every change shows at its own sample.
void instant(Extractor& m, int mode) {
    m.set(O::StealingModeId, mode);
    m.set(O::GlideTimeId, 0.0);
    m.set(O::SmoothId, 0.0);
}

// Expected outputs at one sample of the last block; gate and trigger are compared in each row, the
// frequency only from note 0 up.
struct Expect {
    int sample;
    int note;  // -1: frequency not checked
    double gate;
    double trigger;
};

// Reads the block rendered last, so it has to be called before the next run().
void check(Extractor& m, const std::vector<Expect>& expects, const char* what) {
    const auto f = m.audioOut(O::FrequencyOut), g = m.audioOut(O::GateOut), t = m.audioOut(O::TriggerOut);
    for (const Expect& e : expects) {
        const auto i = static_cast<std::size_t>(e.sample);
        if (e.note >= 0) {
            // The tolerance scales with the note: at note 60, about 261.63 Hz, it is roughly
            // 0.00026 Hz.
            EXPECT_NEAR(f[i], hz(e.note), hz(e.note) * 1e-6) << what << " @" << e.sample;
        }
        EXPECT_EQ(g[i], e.gate) << what << " @" << e.sample;
        EXPECT_EQ(t[i], e.trigger) << what << " @" << e.sample;
    }
}

TEST(NoteExtractorTest, StealingModesPickTheSoundingNote) {
    struct Case {
        const char* what;
        int mode;
        bool retrig;
        std::vector<Msg> in;
        std::vector<Expect> expects;
    };
    // Messages are status, two data bytes and the sample offset. In the first case 64 takes over
    // at 10, and releasing 60 at 20 closes the gate although 64 is still down; the frequency stays
    // where it was. In the newest case releasing 67 at 3 returns to 64, releasing 60 at 4 changes
    // nothing, and the note-on with velocity 0 at 5 counts as a release.
    const std::vector<Case> cases = {
        {"always steal: release of the older note closes the gate", O::AlwaysSteal, false,
         {{0x90, 60, 100, 0}, {0x90, 64, 100, 10}, {0x80, 60, 0, 20}},
         {{0, 60, 1, 1}, {9, 60, 1, 0}, {10, 64, 1, 1}, {19, 64, 1, 0}, {20, 64, 0, 0}, {63, 64, 0, 0}}},
        {"lowest without retrigger", O::UseLowest, false,
         {{0x90, 64, 100, 0}, {0x90, 60, 100, 10}, {0x80, 60, 0, 20}, {0x80, 64, 0, 30}},
         {{0, 64, 1, 1}, {10, 60, 1, 0}, {20, 64, 1, 0}, {30, 64, 0, 0}}},
        {"lowest with retrigger", O::UseLowest, true,
         {{0x90, 64, 100, 0}, {0x90, 60, 100, 10}, {0x90, 70, 100, 12}},
         {{10, 60, 1, 1}, {12, 60, 1, 0}}},
        {"highest from silence takes the first note", O::UseHighest, false,
         {{0x90, 10, 100, 0}, {0x90, 5, 100, 4}, {0x80, 10, 0, 8}, {0x80, 5, 0, 9}},
         {{0, 10, 1, 1}, {4, 10, 1, 0}, {8, 5, 1, 0}, {9, 5, 0, 0}}},
        {"newest falls back to the newest still held", O::UseNewest, false,
         {{0x90, 60, 100, 0}, {0x90, 64, 100, 1}, {0x90, 67, 100, 2}, {0x80, 67, 0, 3}, {0x80, 60, 0, 4},
          {0x90, 64, 0, 5}},
         {{2, 67, 1, 0}, {3, 64, 1, 0}, {4, 64, 1, 0}, {5, 64, 0, 0}}},
        {"a chord in lowest: the second note-on clears the trigger", O::UseLowest, false,
         {{0x90, 60, 100, 0}, {0x90, 64, 100, 0}}, {{0, 60, 1, 0}}},
        {"a controller after the note-on removes its pulse", O::AlwaysSteal, false,
         {{0x90, 60, 100, 7}, {0xB0, 1, 1, 7}}, {{7, 60, 1, 0}}},
        {"controllers 120 and 123 close the gate", O::AlwaysSteal, false,
         {{0x90, 60, 100, 0}, {0xB0, 120, 0, 5}, {0x90, 61, 100, 6}, {0xB3, 123, 0, 8}},
         {{5, 60, 0, 0}, {6, 61, 1, 1}, {8, 61, 0, 0}}},
        {"data bytes above 127 read as seven bits", O::AlwaysSteal, false,
         {{0x90, 0x80 | 60, 0x80 | 100, 0}}, {{0, 60, 1, 1}}},
    };
    for (const Case& c : cases) {
        Extractor m;
        instant(m, c.mode);
        // Set apart from instant(), which leaves retrigger alone. The Always Steal cases pass
        // false and still expect a trigger when 64 takes over at sample 10.
        m.set(O::AlwaysRetrigId, c.retrig ? 1.0 : 0.0);
        m.run(c.in);
        check(m, c.expects, c.what);
    }
}

// Controller 123 closes the gate at 1 but leaves 50 among the held notes. At 2 the new 60 sounds
// although 50 is lower, because nothing is sounding then; its release at 3 brings 50 back with the
// gate open and no trigger.
TEST(NoteExtractorTest, AllNotesOffKeepsTheHeldTableInUseLowest) {
    Extractor m;
    instant(m, O::UseLowest);
    m.run(std::vector<Msg>{{0x90, 50, 100, 0}, {0xB0, 123, 0, 1}, {0x90, 60, 100, 2}, {0x80, 60, 0, 3}});
    check(m, {{1, 50, 0, 0}, {2, 60, 1, 1}, {3, 50, 1, 0}}, "note held from before sounds again");
}

TEST(NoteExtractorTest, GlideAndAmplitudeRampFollowTheContext) {
    Extractor m;  // 48 kHz: glide 1 ms = 48 samples, ramp 6 ms = 288 samples
    m.run(std::vector<Msg>{{0x90, 69, 127, 0}});
    const auto f = m.audioOut(O::FrequencyOut), a = m.audioOut(O::AmplitudeOut);
    // The first glide starts at 7.943 Hz, rounded to float as in the module's output, and climbs
    // about 9 Hz a sample.
    const double from = static_cast<double>(7.943f), step = (440.0 - from) / 48.0;
    // Sample 0 is already one step along, hence i + 1; the 48th step, at sample 47, lands on 440
    // Hz.
    for (int i : {0, 1, 20, 46})
        EXPECT_NEAR(f[static_cast<std::size_t>(i)], from + step * (i + 1), 1e-4) << i;  // float samples in the 32-bit build
    EXPECT_NEAR(f[47], 440.0, 1e-4);
    EXPECT_NEAR(f[63], 440.0, 1e-4);
    // Velocity 127 is amplitude 1, so the ramp adds 1/288 a sample and stands at 64/288, about
    // 0.222, when the block ends.
    EXPECT_NEAR(a[0], 1.0 / 288.0, 1e-7);
    EXPECT_NEAR(a[63], 64.0 / 288.0, 1e-7);
    for (int k = 0; k < 4; ++k)
        m.run(std::vector<Msg>{});
    EXPECT_NEAR(m.audioOut(O::AmplitudeOut)[63], 1.0, 1e-7);  // 320 samples in: at the target
    // Then every sample holds the note, the trigger long past.
    m.run(std::vector<Msg>{});
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_NEAR(m.audioOut(O::AmplitudeOut)[i], 1.0, 1e-7) << i;
        ASSERT_NEAR(m.audioOut(O::FrequencyOut)[i], 440.0, 1e-4) << i;
        ASSERT_EQ(m.audioOut(O::GateOut)[i], 1.0) << i;
        ASSERT_EQ(m.audioOut(O::TriggerOut)[i], 0.0) << i;
    }
}

// Without smoothing the velocity shows at the note's own sample and holds.
TEST(NoteExtractorTest, VelocityIsTheAmplitudeFromTheNotesSample) {
    Extractor m;
    instant(m, O::AlwaysSteal);
    m.run(std::vector<Msg>{{0x90, 60, 64, 10}, {0x90, 62, 127, 40}});
    const auto a = m.audioOut(O::AmplitudeOut);
    // Velocity is divided by 127, so 64 reads about 0.504 from sample 10 until the second note
    // replaces it at 40.
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_NEAR(a[i], i < 10 ? 0.0 : (i < 40 ? 64.0 / 127.0 : 1.0), 1e-7) << i;
    check(m, {{10, 60, 1, 1}, {11, 60, 1, 0}, {40, 62, 1, 1}, {63, 62, 1, 0}}, "two notes");
}

TEST(NoteExtractorTest, PitchWheelScalesByTheRange) {
    Extractor m;
    instant(m, O::AlwaysSteal);
    // The low data byte comes first: 0x7F, 0x7F is 16383, or 8191 above the centre 8192. With the
    // range at 1200 cents that is just under an octave, about 879.93 Hz. The pair 0, 64 is the
    // centre again.
    m.run(std::vector<Msg>{{0x90, 69, 100, 0}, {0xE0, 0x7F, 0x7F, 10}, {0xE0, 0, 64, 20}});
    const auto f = m.audioOut(O::FrequencyOut);
    EXPECT_NEAR(f[10], 440.0 * std::pow(2.0, 8191.0 / 8192.0), 1e-3);
    EXPECT_NEAR(f[20], 440.0, 1e-9);
    // The wheel at 0 is the full range down: 14400 cents are 12 octaves, a factor of 1/4096, so
    // 440 Hz becomes about 0.107 Hz.
    m.set(O::WheelRangeId, 1e9);  // clamped to 14400 cents
    m.run(std::vector<Msg>{{0xE0, 0, 0, 0}});
    EXPECT_NEAR(m.audioOut(O::FrequencyOut)[0], 440.0 / 4096.0, 1e-6);
    EXPECT_TRUE(std::isfinite(m.audioOut(O::FrequencyOut)[0]));
}

// A note whose cents are not a number, infinite or far beyond the keyboard
// still has a finite frequency (NaN reads 0 cents), and the glide to the
// next note ends on that note: no value of the deviation spoils the output.
TEST(NoteExtractorTest, OddCentsKeepTheFrequencyFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        float cents;
    } cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()}, {"+inf", inf}, {"-inf", -inf},
                 {"1e30", 1e30f}, {"-1e30", -1e30f}, {"200000", 200000.0f}};
    for (const auto& c : cases) {
        Extractor m;  // glide 1 ms: 48 samples
        MIDIEvent odd = test::midiEvent(0x90, 60, 100, 0);
        // The message rows used elsewhere give no cents, so the event is built first and its
        // deviation overwritten.
        odd.cents = c.cents;
        m.run(std::vector<MIDIEvent>{odd});
        // Two empty blocks bring the total to 192 samples, well past the 48 of the glide, so the
        // value read next is the settled one.
        for (int k = 0; k < 2; ++k)
            m.run(std::vector<Msg>{});
        const double held = m.audioOut(O::FrequencyOut)[63];
        EXPECT_TRUE(std::isfinite(held) && held > 0.0) << c.what << ": " << held;
        if (std::isnan(c.cents)) {
            EXPECT_NEAR(held, hz(60), hz(60) * 1e-6) << c.what;
        }
        // The next glide starts from the odd note's frequency. Were that infinite or NaN, the
        // steps computed from it could not arrive at 440 Hz.
        m.run(std::vector<Msg>{{0x80, 60, 0, 0}, {0x90, 69, 100, 1}});
        for (int k = 0; k < 2; ++k)
            m.run(std::vector<Msg>{});
        EXPECT_NEAR(m.audioOut(O::FrequencyOut)[63], 440.0, 1e-4) << c.what;
    }
}

TEST(NoteExtractorTest, OutOfRangeSettingsAreHeldToTheirRanges) {
    Extractor m;
    m.setParameter(m.getParameter(O::StealingModeId), std::string("7"));
    m.setParameter(m.getParameter(O::GlideTimeId), std::string("1e300"));
    // One call with no parameter named covers both values written above.
    m.parameterChanged(ParamAllChanged, nullptr);
    m.set(O::SmoothId, 0.0);
    m.run(std::vector<Msg>{{0x90, 60, 100, 0}});  // mode 7 acts as Use Newest: the note sounds
    EXPECT_EQ(m.audioOut(O::GateOut)[0], 1.0);
    EXPECT_EQ(m.audioOut(O::TriggerOut)[0], 1.0);
    // 60 s are 2,880,000 samples, so 64 of them move the frequency by about 0.0056 Hz, to roughly
    // 7.9486.
    const double f = m.audioOut(O::FrequencyOut)[63];
    EXPECT_GT(f, 7.943);
    EXPECT_LT(f, 8.0);  // a 60 s glide has hardly moved
}

TEST(NoteExtractorTest, MuteSendsAllNotesOffAtTheNextBlock) {
    Extractor m;
    instant(m, O::AlwaysSteal);
    m.run(std::vector<Msg>{{0x90, 60, 100, 0}});
    // Nothing changes until the next run(), where the gate is closed from sample 0 without any
    // message.
    m.set(ParamMode, ModeMute);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.audioOut(O::GateOut)[0], 0.0);
    // The mode is still Mute here, yet the note opens the gate: muting ends what was held once and
    // does not keep the gate shut.
    m.run(std::vector<Msg>{{0x90, 60, 100, 0}});
    EXPECT_EQ(m.audioOut(O::GateOut)[0], 1.0);
}

TEST(NoteExtractorTest, WheelRangeOverOSCTakesFloatsOnly) {
    Extractor m;
    OSCArgument i;
    i.type = OSCArgument::Int32;
    i.intValue = 5;
    // An integer argument is ignored and the default of 1200 cents stays.
    m.handleOSCMessage("/m/wheel_range_set", {i});
    EXPECT_EQ(m.get(O::WheelRangeId), 1200.0);
    OSCArgument f;
    f.type = OSCArgument::Float;
    f.floatValue = 200.0f;
    m.handleOSCMessage("/m/wheel_range_set", {f});
    EXPECT_EQ(m.get(O::WheelRangeId), 200.0);
    std::vector<std::string> names;
    m.getOSCMethods(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "wheel_range_set"), names.end());
}

TEST(NoteExtractorTest, AlwaysStealMakesRetriggerReadOnly) {
    Extractor m;
    // A new module is in Always Steal, so retrigger starts out read-only; changing the mode has to
    // unlock it at once.
    EXPECT_FALSE(m.getParameter(O::AlwaysRetrigId)->isEditable());
    m.set(O::StealingModeId, 1);
    EXPECT_TRUE(m.getParameter(O::AlwaysRetrigId)->isEditable());
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Frequency Output (Hz) [7.943, 12911.417]");
}

TEST(NoteExtractorTest, NoAllocationAfterTheFirstBlock) {
    Extractor m;
    m.set(O::StealingModeId, O::UseNewest);
    m.input() = test::midiEvents({{0x90, 60, 100, 0}, {0x90, 64, 100, 3}, {0xE0, 1, 70, 4}, {0x80, 64, 0, 9},
                                  {0x80, 60, 0, 30}});
    // The first block may allocate, so it runs before the counter exists; the eight counted blocks
    // repeat the same input.
    m.runHeld();
    test::AllocationCounter counter;
    for (int k = 0; k < 8; ++k)
        m.runHeld();
    // Where allocations cannot be counted the number means nothing, and the test only runs the
    // blocks.
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace note_extractor_test
} // namespace kestro
