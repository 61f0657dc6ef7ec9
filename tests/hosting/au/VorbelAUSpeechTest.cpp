/*
 * Drives the hosted speech unit with MIDI notes and text parameters and checks the phoneme string
 * it is told to sing. A note goes through process(), which posts a job, and the tests run that job
 * by calling speakText(); lastSpoken() then holds the string. Text takes the same job: plain text
 * becomes tune lines, and tune lines become the phrases that the notes step through. The last test
 * listens to the sound itself and measures its pitch. Where the speech engine is not available,
 * the tests are skipped.
 */
#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "platform/au/speech/EspeakEngine.h"
#include "platform/au/speech/TuneText.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/au/AUFixtures.h"
#include "tests/hosting/au/VorbelAUAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro::vorbelau_speech_test {

using namespace au;

// Members are destroyed in reverse order of declaration: the harness goes first, then the module
// it drives, and the folders last.
class SpeechTest : public ::testing::Test {
protected:
    // GTEST_SKIP leaves SetUp at once and the test body is not run, so m and harness are non-null
    // wherever a body uses them.
    void SetUp() override {
        if (!speech::EspeakEngine::instance().available())
            GTEST_SKIP() << "espeak-ng cannot speak here";
        m = std::make_unique<VorbelAU>("speech", fourCC("augn"), fourCC("ttsp"), fourCC("Kstr"), "Speech Synthesis",
                                       0, 1, nullptr);
        harness = std::make_unique<test::ModuleHarness>(*m, 512, 44100);
        ASSERT_TRUE(m->isActive());
    }
    void set(std::int32_t id, double v) {
        Parameter* p = m->getParameter(id);
        ASSERT_NE(p, nullptr) << id;
        m->setParameter(p, v);
        m->fireParameterUpdate(p, true);
    }
    void setText(std::int32_t id, const std::string& text) {
        Parameter* p = m->getParameter(id);
        m->setParameter(p, text);
        m->fireParameterUpdate(p, true);
    }
    // One block with these events, then the job the block posts.
    void play(const std::vector<MIDIEvent>& events) {
        // Replaces what the port held, so events from an earlier call are not played again.
        VorbelAUAccess::midiIn(*m, 0) = events;
        m->process();
        m->speakText();
    }
    static MIDIEvent on(std::uint8_t note) { return test::midiEvent(0x90, note, 100, 0); }
    // Placed at 10 where on() stands at 0, so a pair in one block is a note that ends after it
    // starts.
    static MIDIEvent off(std::uint8_t note) { return test::midiEvent(0x80, note, 0, 10); }

    test::AUFolders folders;
    std::unique_ptr<VorbelAU> m;
    std::unique_ptr<test::ModuleHarness> harness;
};

TEST_F(SpeechTest, ParametersOfTheSpeechUnit) {
    struct Row {
        std::int32_t id;
        const char* name;
    };
    // The numbers run downwards without a gap, and the tests below use them directly to set mode,
    // text and scale.
    const Row rows[] = {{-10010, "Voice"},
                        {-10011, "Phoneme"},
                        {-10012, "Phoneme Duration"},
                        {-10013, "Single Phoneme Mode"},
                        {-10014, "Text: "},
                        {-10015, "Text (phonemes): "},
                        {-10016, "Text Mode Duration Scale"},
                        {-10017, "Text Mode Override Pitch"},
                        {-10018, "Text Mode Word Mode"}};
    for (const Row& r : rows) {
        Parameter* p = m->getParameter(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->getName(), r.name);
        EXPECT_TRUE(p->isExported());
    }
    EXPECT_EQ(m->getParameter(-10011)->getChoices().size(), 42u);
    // Row 2 is the phoneme the next test picks by number.
    EXPECT_EQ(m->getParameter(-10011)->getChoices()[2], "AE");
    EXPECT_GT(m->getParameter(-10010)->getChoices().size(), 0u);
    EXPECT_EQ(VorbelAUAccess::midiInCount(*m), 1u);
}

// Does not set -10013, so it relies on single phoneme mode being on from the start; the tests that
// sing phrases switch it off first.
TEST_F(SpeechTest, SinglePhonemeModeSingsTheChosenPhoneme) {
    set(-10011, 2);  // AE
    set(-10012, 250.7);
    play({on(60)});
    // The duration 250.7 is cut to 250, not rounded to 251. Note 60 is nine semitones below 440
    // Hz: 440 * 2^(-9/12) = 261.626.
    EXPECT_EQ(m->lastSpoken(), "[[inpt TUNE]]AE {D 250; P 261.626:0 261.626:100}");
    // The wheel bends it: all the way down is half, the middle nothing.
    struct Case {
        // Two 7-bit halves of a 14-bit position, msb * 128 + lsb: {0, 64} gives 8192, the middle,
        // and {127, 127} gives 16383.
        std::uint8_t lsb, msb;
        const char* pitch;
    };
    // 440 times 2 to the power (16383 - 8192) / 8192, in single precision.
    const Case cases[] = {{0, 0, "220"}, {0, 64, "440"}, {127, 127, "879.926"}};
    for (const Case& c : cases) {
        // The bend comes before the note in the same block, so the note is already sung at the
        // bent pitch.
        play({test::midiEvent(0xE0, c.lsb, c.msb, 0), on(69)});
        EXPECT_EQ(m->lastSpoken(), std::string("[[inpt TUNE]]AE {D 250; P ") + c.pitch + ":0 " + c.pitch + ":100}")
            << c.pitch;
        play({off(69)});
    }
}

TEST_F(SpeechTest, PhrasesAreSungAtTheNotesPitchAndTheirScaledDuration) {
    set(-10013, 0);
    set(-10016, 2);
    // The second line holds no phoneme and is dropped, which leaves one phrase.
    setText(-10015, "AA {D 120; P 176.9:0 171.4:50}\nno phoneme here\n");
    m->speakText();
    EXPECT_EQ(m->phrases(), (std::vector<std::string>{"AA {D 120; P 176.9:0 171.4:50}"}));
    play({on(69)});
    // Duration 120 * 2 = 240. The two pitch points of the line give way to the note's frequency at
    // 0 and at 100 percent, so the 50 of the text is gone.
    EXPECT_EQ(m->lastSpoken(), "[[inpt TUNE]]AA {D 240; P 440:0 440:100}");
    play({off(69)});
    // Scale 1 and no pitch override: the line as converted.
    set(-10016, 1);
    set(-10017, 0);
    play({on(72)});
    EXPECT_EQ(m->lastSpoken(), "[[inpt TUNE]]AA {D 120; P 176.9:0 171.4:50}");
    play({off(72)});
    // A line whose markers stand apart from the usual form is sung unchanged.
    set(-10017, 1);
    set(-10016, 1.5);
    // With scale 1.5 and note 60 a line in the usual form would come out as D 180 and P 261.626;
    // the missing space before the brace is enough to keep both as written.
    setText(-10015, "AA{D 120; P 100:0}\n");
    m->speakText();
    play({on(60)});
    EXPECT_EQ(m->lastSpoken(), "[[inpt TUNE]]AA{D 120; P 100:0}");
}

// In word mode a {W ...} line begins a new phrase. Its phonemes are kept joined by "|||" and sung
// as separate lines, each with the pitch of the note.
TEST_F(SpeechTest, WordModeSingsWordAfterWord) {
    set(-10013, 0);
    set(-10018, 1);
    setText(-10015, "{W one}\nw {D 70; P 110:0 110:100}\nUX {D 130; P 110:0 110:100}\n{W two}\n"
                    "t {D 70; P 110:0 110:100}\nUW {D 130; P 110:0 110:100}\n");
    m->speakText();
    ASSERT_EQ(m->phrases().size(), 2u);
    EXPECT_EQ(m->phrases()[0], "w {D 70; P 110:0 110:100}|||UX {D 130; P 110:0 110:100}");
    const std::string first = "[[inpt TUNE]]w {D 70; P 261.626:0 261.626:100}\nUX {D 130; P 261.626:0 261.626:100}\n";
    const std::string second = "[[inpt TUNE]]t {D 70; P 261.626:0 261.626:100}\nUW {D 130; P 261.626:0 261.626:100}\n";
    // The third note wraps round to the first word.
    for (const std::string& expected : {first, second, first}) {
        play({on(60)});
        EXPECT_EQ(m->lastSpoken(), expected);
        play({off(60)});
    }
    // A note-on and its note-off in one block sing nothing.
    const std::string before = m->lastSpoken();
    play({on(60), off(60)});
    EXPECT_EQ(m->lastSpoken(), before);
}

TEST_F(SpeechTest, TextBecomesTuneLinesAndTheAllChangedReactionLeavesThePhrasesToTheJob) {
    set(-10013, 0);
    setText(-10014, "hello world");
    m->speakText();
    const std::string tune = m->getParameter(-10015)->getStringValue();
    EXPECT_NE(tune.find("{W "), std::string::npos);
    // The parameter holds the tune without its leading command, so the command is put back for the
    // parser.
    const auto lines = speech::parseTune("[[inpt TUNE]]" + tune);
    ASSERT_GE(lines.size(), 6u);
    const auto& symbols = speech::phonemeSymbols();
    for (const auto& l : lines)
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), l.symbol), symbols.end()) << l.symbol;
    // Word mode is not switched on here, so each tune line counts as a phrase of its own.
    EXPECT_EQ(m->phrases().size(), lines.size());
    // The reaction to "all changed" asks the job; it builds nothing itself.
    const auto phrases = m->phrases();
    // Set without firing an update, so the call with -1 is the module's first word of the new
    // text.
    m->getParameter(-10015)->setValue(std::string("AA {D 100; P 100:0 100:100}"));
    m->parameterChanged(-1, nullptr);
    EXPECT_EQ(m->phrases(), phrases);
    m->speakText();
    EXPECT_EQ(m->phrases().size(), 1u);
}

TEST_F(SpeechTest, ASungNoteSoundsNearItsFrequency) {
    set(-10011, 11);  // AA
    set(-10012, 400);
    play({on(69)});
    EXPECT_EQ(m->lastSpoken(), "[[inpt TUNE]]AA {D 400; P 440:0 440:100}");
    // Half a second, longer than the 400 ms the phoneme lasts unheld. The window read below starts
    // at sample 8820, 200 ms in, and with the longest lag ends at about 250 ms.
    const auto out = harness->runBlocks(44100 / 2);

    // The held part repeats: the lag (1.8 ms to 3.4 ms, 294 to 551 Hz) where
    // the middle of the note differs least from itself is its period.
    const auto& y = out.samples[0];
    std::size_t period = 0;
    double least = 1e300, energy = 0;
    for (std::size_t i = 8820; i < 8820 + 2048; ++i)
        energy += y[i] * y[i];
    // Silence would differ from itself by nothing at every lag and pass the last check, so the
    // window must hold sound first.
    ASSERT_GT(energy, 1e-3);
    // The range is less than an octave wide, so twice or half the true period, which would match
    // as well or nearly so, cannot be picked.
    for (std::size_t lag = 80; lag <= 150; ++lag) {
        double d = 0;
        for (std::size_t i = 8820; i < 8820 + 2048; ++i)
            d += (y[i] - y[i + lag]) * (y[i] - y[i + lag]);
        if (d < least) {
            least = d;
            period = lag;
        }
    }
    // At 440 Hz the period is 100.2 samples. The nearest whole lag, 100, gives 441 Hz, and
    // neighbouring lags lie about 4.4 Hz apart, well inside the tolerance of 13.2 Hz.
    EXPECT_NEAR(44100.0 / static_cast<double>(period), 440.0, 440.0 * 0.03);
    EXPECT_LT(least, 0.01 * energy);
}

} // namespace kestro::vorbelau_speech_test
