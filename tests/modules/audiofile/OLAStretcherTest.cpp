// The overlap-add reading (the Looper's "CHEAP-OLA") against ola_reference.py,
// the same reading worked out in numpy from its definition, and against the
// closed form of a constant row: the two windows add up to one.

#include "modules/audiofile/AudioRegionStreamer.h"
#include "tests/fixtures/TestPaths.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kestro {
namespace ola_stretcher_test {

// One call of OLAStretcher::render. The cases fill it by position and reference() prints it in the
// same order, so reordering fields changes both. position is where the block starts in the row; a
// block going on starts at the previous position plus count * step, as in 5000 + 300 * 0.75 =
// 5225. The ratio has no part in that sum.
struct Block {
    std::int32_t count;
    std::int32_t transition;  // 0 going on, 1 fading in anew, 2 fading out
    double position;
    double step;
    double last;
    double ratio;
};

// Grain and rate factor are set once, before the first block. The blocks then run in order through
// one stretcher, so state left by one block reaches the next.
struct Case {
    const char* name;
    float grain;
    double rateFactor;
    std::vector<Block> blocks;
};

// Dividing by the rate makes the coefficient raised to the power of rate the same at every rate.
// At 44100 it is about 0.98275.
float declickAt(double rate) { return static_cast<float>(std::exp(-767.5283643313485 / rate)); }

std::vector<double> render(const Case& c, const std::vector<double>& row, float declick) {
    OLAStretcher s(declick);
    s.setGrainSize(c.grain);
    s.setRateFactor(c.rateFactor);
    std::vector<Sample> samples(row.begin(), row.end());
    std::vector<double> out;
    for (const Block& b : c.blocks) {
        // The row stays within -1 to 1, so a sample that render() leaves unwritten keeps the 9 and
        // stands out against the reference.
        std::vector<Sample> y(static_cast<std::size_t>(b.count), Sample(9));
        s.render(samples.data(), y.data(), b.count, b.transition, b.position, b.step, b.last, b.ratio);
        out.insert(out.end(), y.begin(), y.end());
    }
    return out;
}

std::vector<double> reference(const Case& c, const std::vector<double>& row, float declick) {
    std::ostringstream command;
    // 17 significant digits carry a double through text unchanged. The default of 6 would pass
    // 1.189207 as 1.18921, and the reference would work out another pitch.
    command.precision(17);
    command << VORBEL_PYTHON3 << " '" << vorbel::test::besideTestProgram(VORBEL_OLA_REFERENCE) << "' " << c.grain
            << " " << c.rateFactor << " " << declick << " @IN@ @OUT@";
    std::size_t total = 0;
    for (const Block& b : c.blocks) {
        command << " " << b.count << ":" << b.transition << ":" << b.position << ":" << b.step << ":" << b.last << ":"
                << b.ratio;
        total += static_cast<std::size_t>(b.count);
    }
    // total is the sum of the blocks' counts, the number of samples render() returns for the same
    // case.
    return test::runReference(command.str(), row, total);
}

TEST(OLAStretcherTest, MatchesTheReferenceReading) {
    // Neighbouring noise samples are unrelated, so reading even one frame off gives a large error.
    // Both sides get this same row.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> row(60000);
    for (double& v : row)
        v = noise(random);
    const double up3 = std::pow(2.0, 300.0 / 1200.0);
    const double down7 = std::pow(2.0, -700.0 / 1200.0);
    // Only the last case breaks the run of positions: its first block would lead to 300 + 256 *
    // 1.25 = 620, but the second fades in anew at 20000.
    const Case cases[] = {
        {"no stretch", 800.0f, 1.0, {{512, 1, 1000.0, 1.0, 50000.0, 1.0}, {512, 0, 1512.0, 1.0, 50000.0, 1.0},
                                     {512, 0, 2024.0, 1.0, 50000.0, 1.0}, {512, 0, 2536.0, 1.0, 50000.0, 1.0}}},
        {"slower, pitch up, odd grain", 101.0f, up3,
         {{300, 1, 5000.0, 0.75, 50000.0, 1.0}, {300, 0, 5225.0, 0.75, 50000.0, 1.0},
          {300, 0, 5450.0, 0.75, 50000.0, 1.0}, {200, 2, 5675.0, 0.75, 50000.0, 1.0}}},
        {"faster, pitch down, other rate, past the last frame", 800.0f, down7,
         {{512, 1, 6000.0, 1.5, 7000.0, 48000.0 / 44100.0}, {512, 0, 6768.0, 1.5, 7000.0, 48000.0 / 44100.0},
          {512, 0, 7536.0, 1.5, 7000.0, 48000.0 / 44100.0}}},
        {"restart mid-way", 400.0f, 1.0,
         {{256, 1, 300.0, 1.25, 50000.0, 1.0}, {256, 1, 20000.0, 1.25, 50000.0, 1.0},
          {256, 0, 20320.0, 1.25, 50000.0, 1.0}}},
    };
    const float declick = declickAt(44100.0);
    for (const Case& c : cases) {
        const std::vector<double> got = render(c, row, declick);
        const std::vector<double> want = reference(c, row, declick);
        // This has to stop the test, because the loop below indexes want by the size of got.
        ASSERT_EQ(want.size(), got.size()) << c.name << ": the reference did not run";
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t k = 0; k < got.size(); ++k)
            if (std::abs(got[k] - want[k]) > worst)
                worst = std::abs(got[k] - want[k]), at = k;
        EXPECT_LE(worst, 2e-6) << c.name << " at frame " << at;
        // Two silent outputs would agree perfectly, so the match counts only if the result carries
        // some energy.
        double energy = 0.0;
        for (const double v : got)
            energy += v * v;
        EXPECT_GT(energy, 1.0) << c.name;  // not silent
    }
}

// sin² + cos² = 1: a constant row comes out constant once both heads read
// inside the row and the fade-in is over, whatever the stretch and pitch.
TEST(OLAStretcherTest, AConstantRowStaysConstant) {
    const std::vector<Sample> row(40000, Sample(0.5));
    for (const double step : {0.5, 1.0, 1.7}) {
        for (const double factor : {0.5, 1.0, std::pow(2.0, 5.0 / 12.0)}) {
            OLAStretcher s(0.0f);
            s.setGrainSize(256.0f);
            s.setRateFactor(factor);
            std::vector<Sample> y(4096);
            // With a declick of 0 only the first sample belongs to the fade-in, so the check
            // starts at k = 1. Even the fastest step ends at about 5000 + 4096 * 1.7 = 11963, far
            // from the last frame at 30000.
            s.render(row.data(), y.data(), 4096, 1, 5000.0, step, 30000.0, 1.0);
            for (std::size_t k = 1; k < y.size(); ++k)
                ASSERT_NEAR(y[k], 0.5, 1e-6) << step << " " << factor << " " << k;
        }
    }
}

// Grain sizes past 2^53 frames read as 2^53, NaN and negatives as the
// smallest grain.
TEST(OLAStretcherTest, GrainSizesBeyondIntegersAreTheNearestLimit) {
    std::vector<Sample> row(40000);
    // The row has to vary: a constant one would come out the same for every grain size and hide a
    // wrong limit.
    for (std::size_t k = 0; k < row.size(); ++k)
        row[k] = static_cast<Sample>(std::sin(0.01 * static_cast<double>(k)));
    // Each call builds a new stretcher, so outputs can differ only through the grain size and may
    // be compared exactly.
    auto render = [&](float grain) {
        OLAStretcher s(0.0f);
        s.setGrainSize(grain);
        std::vector<Sample> y(2048);
        s.render(row.data(), y.data(), 2048, 1, 5000.0, 1.3, 30000.0, 1.0);
        return y;
    };
    EXPECT_EQ(render(INFINITY), render(0x1p53f));
    EXPECT_EQ(render(NAN), render(2.0f));
    EXPECT_EQ(render(-1e30f), render(2.0f));
    // Without this, the equalities above would also hold if the grain size had no effect at all.
    EXPECT_NE(render(0x1p53f), render(2.0f));
}

} // namespace ola_stretcher_test
} // namespace kestro
