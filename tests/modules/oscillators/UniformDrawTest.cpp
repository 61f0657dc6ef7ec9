// Draws in rand()'s range as uniform values: the ends of the range and the
// steps between draws, against exact binary fractions; the noise modules at
// the top draw, and their draws their own.

#include "modules/oscillators/UniformDraw.h"

#include "engine/dsp/ModuleRandom.h"
#include "engine/parameters/Parameter.h"
#include "modules/oscillators/Dither.h"
#include "modules/oscillators/NoiseGenerator.h"
#include "modules/oscillators/ToneGenerator.h"
#include "modules/oscillators/VorbelRandom.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace kestro {
namespace uniform_draw_test {

constexpr std::int32_t kTop = 2147483647;  // rand()'s largest draw

// The top draws rounded up to 1, outside [-1, 1) and [0, 1); every draw of
// the top 256 lands below 1, and no draw goes below the one before it.
TEST(UniformDrawTest, EveryDrawLiesInItsHalfOpenRange) {
    double lastDouble = -2.0;
    float lastSigned = -2.0f;
    float lastUnsigned = -1.0f;
    for (std::int32_t draw = kTop - 255;; ++draw) {
        const double d = UniformDraw::signedDouble(draw);
        const float s = UniformDraw::signedSingle(draw);
        const float u = UniformDraw::unsignedSingle(draw);
        ASSERT_LT(d, 1.0) << draw;
        ASSERT_LT(s, 1.0f) << draw;
        ASSERT_LT(u, 1.0f) << draw;
        ASSERT_GE(d, lastDouble) << draw;
        ASSERT_GE(s, lastSigned) << draw;
        ASSERT_GE(u, lastUnsigned) << draw;
        lastDouble = d;
        lastSigned = s;
        lastUnsigned = u;
        if (draw == kTop)
            break;
    }
    // The largest values below 1 in each precision.
    EXPECT_EQ(UniformDraw::signedDouble(kTop), std::nextafter(1.0, 0.0));
    EXPECT_EQ(UniformDraw::signedSingle(kTop), std::nextafter(1.0f, 0.0f));
    EXPECT_EQ(UniformDraw::unsignedSingle(kTop), std::nextafter(1.0f, 0.0f));
}

// Below the top the values are the draws' binary fractions: 0 is the bottom
// of each range, 2^30 lies 2^-31 (signed) or 2^-32 (unsigned) above the
// middle, as the factor (2^31 + 1)/2^61 says.
TEST(UniformDrawTest, DrawsBelowTheTopKeepTheirValues) {
    EXPECT_EQ(UniformDraw::signedDouble(0), -1.0);
    EXPECT_EQ(UniformDraw::signedSingle(0), -1.0f);
    EXPECT_EQ(UniformDraw::unsignedSingle(0), 0.0f);
    EXPECT_EQ(UniformDraw::signedDouble(1 << 30), std::ldexp(1.0, -31));
    EXPECT_EQ(UniformDraw::signedSingle(1 << 30), std::ldexp(1.0f, -31));
    EXPECT_EQ(UniformDraw::unsignedSingle(1 << 30), 0.5f);
    EXPECT_EQ(UniformDraw::signedDouble(kTop - 1), 1.0 - std::ldexp(1.0, -30));
    EXPECT_EQ(UniformDraw::signedSingle(kTop - 64), 1.0f - std::ldexp(1.0f, -24));
}

// The 16th draw after this seed is the top one: the seed is the state
// before it, worked back through the generator's mixing (whose steps are
// each invertible), less 16 increments.
constexpr std::uint64_t kTopSeed = 0x40072ebda5d02158ull;
constexpr std::size_t kTopAt = 15;

TEST(UniformDrawTest, TheSeedGivesTheTopDraw) {
    ModuleRandom r(kTopSeed);
    for (std::size_t k = 0; k < kTopAt; ++k)
        ASSERT_LT(r.draw(), static_cast<std::uint32_t>(kTop)) << k;
    EXPECT_EQ(r.draw(), static_cast<std::uint32_t>(kTop));
}

void setChoice(Vorbel& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

std::unique_ptr<Vorbel> oscillatorNoise(std::uint64_t seed) {
    auto m = std::make_unique<ToneGenerator>();
    setChoice(*m, ToneGenerator::WaveTypeId, ToneGenerator::Noise);
    m->seedRandom(seed);
    return m;
}

template <class Module, class... Args>
std::unique_ptr<Vorbel> seeded(std::uint64_t seed, Args... args) {
    auto m = std::make_unique<Module>(args...);
    m->seedRandom(seed);
    return m;
}

// White noise at amplitude 1 where the top draw lands: the largest value
// below 1 of the noise's precision (single, or double for the random
// generator, as wide as a sample holds it), not 1.
TEST(UniformDrawTest, NoiseModulesStayBelowOneAtTheTopDraw) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Vorbel>(std::uint64_t)> make;
        std::int32_t amplitudeIn;  // -1: none
        Sample top;
    };
    const Sample belowOneSingle = static_cast<Sample>(std::nextafter(1.0f, 0.0f));
    const Case cases[] = {
        {"oscillator noise", oscillatorNoise, ToneGenerator::AmplitudeIn, belowOneSingle},
        {"white noise", [](std::uint64_t seed) { return seeded<NoiseGenerator>(seed, 0); }, -1, belowOneSingle},
        // A frequency of 0 gives white noise.
        {"random", seeded<VorbelRandom>, VorbelRandom::AmplitudeIn, static_cast<Sample>(std::nextafter(1.0, 0.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // White noise draws once at construction: its first sample is the
        // seed's second draw.
        const std::uint64_t seed = c.amplitudeIn < 0 ? kTopSeed - 0x9E3779B97F4A7C15ull : kTopSeed;
        std::unique_ptr<Vorbel> m = c.make(seed);
        test::ModuleHarness h(*m, 64, 44100);
        if (c.amplitudeIn >= 0)
            h.setConstantInput(static_cast<std::uint32_t>(c.amplitudeIn), 1.0, 64);
        const std::vector<double> y = h.runBlocks(64).samples[0];
        EXPECT_EQ(y[kTopAt], c.top);
        EXPECT_EQ(*std::max_element(y.begin(), y.end()), c.top);
    }
}

// Each module draws from its own generator: for one seed its output is the
// same whether or not the C library's rand() is reseeded and drawn from, and
// another module of its kind runs, between its blocks. With rand()'s one
// process-wide sequence every such draw shifted the module's values, and
// rand()'s lock was taken on the render thread for each of them.
TEST(UniformDrawTest, EachModuleDrawsItsOwnSequence) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Vorbel>(std::uint64_t)> make;
        std::uint32_t input;
        double inputValue;
    };
    const Case cases[] = {
        {"oscillator noise", oscillatorNoise, ToneGenerator::AmplitudeIn, 0.5},
        {"white noise", [](std::uint64_t seed) { return seeded<NoiseGenerator>(seed, 0); }, 0, 0.0},
        {"triangular noise",
         [](std::uint64_t seed) {
             auto m = seeded<NoiseGenerator>(seed, 0);
             setChoice(*m, NoiseGenerator::NoiseTypeId, NoiseGenerator::HighPassedTriangular);
             return m;
         },
         0, 0.0},
        {"triggered noise", [](std::uint64_t seed) { return seeded<NoiseGenerator>(seed, 1); },
         NoiseGenerator::TriggerIn, 1.0},
        // A frequency of 0 gives white noise; the input is the amplitude.
        {"random", seeded<VorbelRandom>, VorbelRandom::AmplitudeIn, 1.0},
        {"dither", seeded<Dither>, Dither::SignalIn, 0.3},
    };
    constexpr std::size_t kBlocks = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> alone, beside;
        for (const bool others : {false, true}) {
            std::unique_ptr<Vorbel> m = c.make(5);
            std::unique_ptr<Vorbel> other = c.make(6);
            test::ModuleHarness h(*m, 64, 44100);
            test::ModuleHarness ho(*other, 64, 44100);
            if (c.inputValue != 0.0) {
                h.setConstantInput(c.input, c.inputValue, 64 * kBlocks);
                ho.setConstantInput(c.input, c.inputValue, 64 * kBlocks);
            }
            std::vector<double>& y = others ? beside : alone;
            for (std::size_t b = 0; b < kBlocks; ++b) {
                const std::vector<double> block = h.runBlocks(64).samples[0];
                y.insert(y.end(), block.begin(), block.end());
                if (others) {
                    std::srand(static_cast<unsigned>(b) + 1);
                    for (int k = 0; k < 100; ++k)
                        std::rand();
                    ho.runBlocks(64);
                }
            }
        }
        ASSERT_EQ(alone.size(), 64 * kBlocks);
        EXPECT_EQ(alone, beside);
        // A noise: not one value held.
        EXPECT_NE(*std::min_element(alone.begin(), alone.end()), *std::max_element(alone.begin(), alone.end()));
    }
}

} // namespace uniform_draw_test
} // namespace kestro
