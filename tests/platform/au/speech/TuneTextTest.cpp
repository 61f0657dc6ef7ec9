/*
 * Checks the steps between eSpeak phonemes, tune text and sound: symbols map to eSpeak names and
 * back, eSpeak output becomes tune lines, tune lines are parsed into durations and pitches, and a
 * spoken stretch is fitted to such a duration and pitch.
 */
#include "platform/au/speech/TuneText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro::au::speech {

TEST(TuneText, EverySymbolIsSpokenAndHeardAsItself) {
    const auto& symbols = phonemeSymbols();
    ASSERT_EQ(symbols.size(), 42u);
    EXPECT_EQ(symbols.front(), "%");
    EXPECT_EQ(symbols.back(), "Z");
    for (const std::string& s : symbols) {
        const std::string spoken = espeakOfSymbol(s);
        // These two have no eSpeak name, so there is nothing to map back. An unknown eSpeak name
        // comes back as "%".
        if (s == "%" || s == "@") {
            EXPECT_TRUE(spoken.empty()) << s;
            continue;
        }
        ASSERT_FALSE(spoken.empty()) << s;
        EXPECT_EQ(symbolOfEspeak(spoken), s) << s;
    }
    EXPECT_EQ(symbolOfEspeak("no-such"), "%");
}

TEST(TuneText, ConversionWritesAWordLineBeforeEachWord) {
    // Both @ and '3: become AX, told apart only by duration, 130 against 180; the eSpeak spelling
    // survives in the word line alone.
    EXPECT_EQ(tuneFromEspeak("h|@|l|'oU w|'3:|l|d"),
              "{W h|@|l|'oU}\n"
              "h {D 70; P 110:0 110:100}\nAX {D 130; P 110:0 110:100}\nl {D 70; P 110:0 110:100}\n"
              "OW {D 180; P 110:0 110:100}\n"
              "{W w|'3:|l|d}\n"
              "w {D 70; P 110:0 110:100}\nAX {D 180; P 110:0 110:100}\nl {D 70; P 110:0 110:100}\n"
              "d {D 70; P 110:0 110:100}\n");
}

TEST(TuneText, ParsingTakesThePhonemeLinesOnly) {
    // The command, the word line, "bad line" and the line starting "x;" yield nothing, while
    // leading spaces do no harm. Of several pitch points the first is kept: 176.9, not 171.4.
    const auto lines = parseTune("[[inpt TUNE]]~\n{W one}\nAA {D 120; P 176.9:0 171.4:50}\nbad line\n"
                                 "  EH {D 99999999; P 1e9:0}\nx; P 3 {D 4\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].symbol, "AA");
    EXPECT_EQ(lines[0].durationMs, 120.0);
    EXPECT_EQ(lines[0].pitch, 176.9);
    // Beyond sense, held to bounds.
    EXPECT_EQ(lines[1].symbol, "EH");
    EXPECT_EQ(lines[1].durationMs, 60000.0);
    EXPECT_EQ(lines[1].pitch, 20000.0);
}

TEST(TuneText, APhonemeIsFittedToItsDurationAndPitch) {
    // A spoken stretch at 100 Hz, 22050 Hz: 0.1 s.
    std::vector<float> spoken(2205);
    for (std::size_t i = 0; i < spoken.size(); ++i)
        spoken[i] = static_cast<float>(std::sin(2 * M_PI * 100.0 * static_cast<double>(i) / 22050.0));
    struct Case {
        double pitch, durationMs;
        std::size_t frames;
    };
    // Frames are the duration at 44100 Hz, whatever the pitch: 20 ms gives 882 and 500 ms gives
    // 22050, five times the length of the source. The case with pitch 0 also passes 0 as the
    // source pitch.
    const Case cases[] = {{200, 20, 882}, {200, 500, 22050}, {50, 100, 4410}, {0, 30, 1323}};
    for (const Case& c : cases) {
        const auto out = fitPhoneme(spoken, 22050, c.pitch > 0 ? 100.0 : 0.0, c.pitch, c.durationMs, 44100);
        EXPECT_EQ(out.size(), c.frames) << c.pitch << " " << c.durationMs;
    }
    // Held long at 200 Hz: a period later the same sample (220.5 samples,
    // held as 221).
    const auto held = fitPhoneme(spoken, 22050, 100.0, 200.0, 500, 44100);
    for (std::size_t i = 10000; i < 10100; ++i)
        ASSERT_EQ(held[i], held[i + 221]) << i;
    // With no source samples there is nothing to repeat, so the result is empty whatever the
    // duration.
    EXPECT_TRUE(fitPhoneme({}, 22050, 100, 200, 100, 44100).empty());
}

} // namespace kestro::au::speech
