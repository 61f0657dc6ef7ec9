/*
 * Checks the lookup tables that buildSharedTables() fills: note names, frequencies and colours,
 * the all-notes-off events and the wave tables. The tables are global and are built once for the
 * suite, after which the tests read them. Expected values are mostly worked out again from
 * formulas, with a few literal numbers beside them. The last test builds a second time and expects
 * nothing to change.
 */
#include "plugin/app/SharedTables.h"

#include "modules/oscillators/BasicWaveTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace kestro {
namespace shared_tables_test {

class SharedTablesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one.
    static void SetUpTestSuite() { buildSharedTables(); }
};

TEST_F(SharedTablesTest, NoteNamesFollowPitchClassAndOctave) {
    // The octave is the note divided by 12 and the pitch class is the remainder: 60 is 5 * 12 + 0,
    // so C5, and 127 is 10 * 12 + 7, so G10.
    const std::pair<int, const char*> cases[] = {{0, "C0"},  {11, "B0"}, {60, "C5"},
                                                 {61, "C#5"}, {69, "A5"}, {127, "G10"}};
    for (const auto& [note, name] : cases)
        EXPECT_STREQ(noteNames[note], name) << note;
    for (int n = 0; n < kNoteCount; ++n) {
        EXPECT_LT(std::strlen(noteNames[n]), kNoteNameSize) << n;
        // The last byte must be zero for short names too, so a reader of the full field finds an
        // end.
        EXPECT_EQ(noteNames[n][kNoteNameSize - 1], '\0') << n;
    }
}

TEST_F(SharedTablesTest, NoteFrequenciesAreEqualTemperamentAroundA440) {
    EXPECT_EQ(noteFrequencies[69], 440.0f);
    EXPECT_NEAR(noteFrequencies[60], 261.6256f, 1e-3f);
    for (int n = 0; n < kNoteCount; ++n) {
        // Note 60 lies nine semitones below 69: 440 * 2^(-9/12) is about 261.6256. The tolerance
        // grows with the frequency, as the rounding of a float does.
        const double expected = 440.0 * std::pow(2.0, (n - 69) / 12.0);
        EXPECT_NEAR(noteFrequencies[n], expected, expected * 1e-6) << n;
    }
}

TEST_F(SharedTablesTest, WavelengthColoursMatchTheVisibleSpectrum) {
    struct Case {
        double nm;
        float r, g, b;
    };
    // Position within a colour band, dimmed by the intensity and raised to 0.8. At 400 the
    // position is (440 - 400) / 60, and 0.65 dims red and blue alike.
    auto shade = [](double intensity, double x) { return static_cast<float>(std::pow(intensity * x, 0.8)); };
    // 379 and 781 lie just outside the range and must be black, while 780 still gives a dim red.
    const Case cases[] = {
        {379.0, 0, 0, 0},
        {781.0, 0, 0, 0},
        {439.5, shade(1.0, 0.5 / 60.0), 0, 1},
        {400.0, shade(0.65, 40.0 / 60.0), 0, shade(0.65, 1.0)},
        {465.0, 0, shade(1.0, 0.5), 1},
        {500.0, 0, 1, shade(1.0, 0.5)},
        {545.0, shade(1.0, 0.5), 1, 0},
        {612.5, 1, shade(1.0, 0.5), 0},
        {780.0, shade(0.3, 1.0), 0, 0},
    };
    for (const Case& c : cases) {
        float rgb[3];
        wavelengthToRGB(c.nm, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-5f) << c.nm;
        EXPECT_NEAR(rgb[1], c.g, 1e-5f) << c.nm;
        EXPECT_NEAR(rgb[2], c.b, 1e-5f) << c.nm;
    }
    float rgb[3];
    wavelengthToRGB(439.5, rgb);
    // A plain number beside the formula: (0.5 / 60)^0.8 is about 0.0217. It would show a mistake
    // that shade() shared with the code under test.
    EXPECT_NEAR(rgb[0], 0.0217f, 1e-4f);
}

TEST_F(SharedTablesTest, EveryNoteTakesItsPitchClassColour) {
    EXPECT_NEAR(noteColours[66][0], 0.6035f, 1e-3f);
    EXPECT_EQ(noteColours[66][1], 0.0f);
    EXPECT_EQ(noteColours[66][2], 0.0f);
    for (int n = 0; n < kNoteCount; ++n) {
        // Maps a note to the one of the same pitch class between 66 and 77. Note 60 gives (0 + 6)
        // % 12 = 6, so 72; note 66 gives 12 % 12 = 0 and stays 66.
        const int source = 66 + ((n % 12) + 6) % 12;
        EXPECT_EQ(std::memcmp(noteColours[n], noteColours[source], sizeof noteColours[n]), 0) << n;
    }
}

TEST_F(SharedTablesTest, AllNotesOffHoldsTwoControllersPerChannel) {
    ASSERT_EQ(allNotesOffEvents.size(), 32u);
    for (int channel = 0; channel < 16; ++channel) {
        for (int k = 0; k < 2; ++k) {
            // The two events of a channel lie side by side: channel 3 has entries 6 and 7,
            // controller 123 before 120.
            const MIDIEvent& e = allNotesOffEvents[static_cast<std::size_t>(channel * 2 + k)];
            EXPECT_EQ(e.status, 0xB0 + channel);
            EXPECT_EQ(e.data1, k == 0 ? 123 : 120);
            EXPECT_EQ(e.data2, 0);
            EXPECT_EQ(e.offset, 0);
            EXPECT_EQ(e.timeStamp, 0u);
        }
    }
}

// Closed forms of one period, with x the phase in [0, 1).
double closedForm(int shape, double x) {
    switch (shape) {
    case kSineShape: return std::sin(2.0 * std::numbers::pi * x);
    // The three pieces meet at the peaks: x = 0.25 gives 1 and x = 0.75 gives -1.
    case kTriangleShape: return x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4;
    case kSawShape: return 1 - 2 * x;
    case kSquareShape: return x < 0.5 ? 1 : -1;
    case kRampShape: return x;
    default: return 0;
    }
}

TEST_F(SharedTablesTest, WaveTablesHoldOnePeriodOfEachShape) {
    for (int shape : {kSineShape, kTriangleShape, kSawShape, kSquareShape, kRampShape}) {
        for (std::size_t k = 0; k < kInterpolatedTableSize; ++k) {
            const WaveTablePoint& p = interpolatedWaveTables[shape][k];
            EXPECT_NEAR(p.value, closedForm(shape, k / 512.0), 1e-6) << shape << " " << k;
            // The last point wraps to the first, so its slope leads into the next period.
            const float next = interpolatedWaveTables[shape][(k + 1) % kInterpolatedTableSize].value;
            EXPECT_EQ(p.slope, next - p.value) << shape << " " << k;
        }
        // The fine tables are sampled at every 97th entry.
        for (std::size_t k = 0; k < kFineTableSize; k += 97)
            EXPECT_NEAR(fineWaveTables[shape][k], closedForm(shape, k / 65536.0), 1e-6) << shape << " " << k;
    }
    EXPECT_EQ(interpolatedWaveTables[kTriangleShape][128].value, 1.0f);
    EXPECT_EQ(interpolatedWaveTables[kTriangleShape][256].value, 0.0f);
    EXPECT_EQ(interpolatedWaveTables[kTriangleShape][384].value, -1.0f);
    // From the last value, 1 - 2 * 511 / 512 = -0.99609375, back up to 1.
    EXPECT_EQ(interpolatedWaveTables[kSawShape][511].slope, 1.99609375f);
    EXPECT_EQ(fineWaveTables[kSawShape][65535], -0.999969482421875f);
}

// The start-up also fills the oscillators' 512-point rows: the same shapes,
// with an unused (zero) noise row.
TEST_F(SharedTablesTest, StartUpFillsTheOscillatorRows) {
    for (int shape : {kSineShape, kTriangleShape, kSawShape, kSquareShape, kRampShape}) {
        const BasicWaveTables::Point* row = BasicWaveTables::row(shape);
        for (std::size_t k = 0; k < kInterpolatedTableSize; ++k) {
            // Exact equality, not a tolerance: both tables must hold the same floats. ASSERT ends
            // the test at the first difference.
            ASSERT_EQ(row[k].value, interpolatedWaveTables[shape][k].value) << shape << " " << k;
            ASSERT_EQ(row[k].difference, interpolatedWaveTables[shape][k].slope) << shape << " " << k;
        }
    }
    for (std::size_t k = 0; k < BasicWaveTables::kSize; ++k)
        ASSERT_EQ(BasicWaveTables::row(kNoiseShape)[k].value, 0.0f);
}

TEST_F(SharedTablesTest, NoiseStaysInRangeWithFlatSlopes) {
    for (const WaveTablePoint& p : interpolatedWaveTables[kNoiseShape]) {
        EXPECT_GE(p.value, -1.0f);
        EXPECT_LT(p.value, 1.0f);
        // With a zero slope, interpolating between noise points holds the value instead of gliding
        // to the next.
        EXPECT_EQ(p.slope, 0.0f);
    }
    for (float v : fineWaveTables[kNoiseShape]) {
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
    }
}

TEST_F(SharedTablesTest, ASecondBuildLeavesTheTablesAlone) {
    // A noise entry is the telling one: a sine or saw computed again would come out the same and
    // prove nothing.
    const float before = fineWaveTables[kNoiseShape][1234];
    buildSharedTables();
    EXPECT_EQ(fineWaveTables[kNoiseShape][1234], before);
    EXPECT_TRUE(sharedTablesBuilt());
}

} // namespace shared_tables_test
} // namespace kestro
