// rand()'s draws as uniform values: the ends of the range and the steps
// between draws, against exact binary fractions; the noise modules at the
// top draw.

#include "modules/oscillators/UniformDraw.h"

#include "engine/parameters/Parameter.h"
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

// With glibc's rand(), the 16th draw after this seed is the top one.
constexpr unsigned kTopSeed = 50091614;
constexpr std::size_t kTopAt = 15;

bool seedGivesTheTopDraw() {
    std::srand(kTopSeed);
    for (std::size_t k = 0; k < kTopAt; ++k)
        std::rand();
    return std::rand() == kTop;
}

void setChoice(Vorbel& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// White noise at amplitude 1 where the top draw lands: the largest value
// below 1 of the noise's precision (single, or double for the random
// generator, as wide as a sample holds it), not 1.
TEST(UniformDrawTest, NoiseModulesStayBelowOneAtTheTopDraw) {
    if (!seedGivesTheTopDraw())
        GTEST_SKIP() << "this rand() gives another sequence";
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Vorbel>()> make;
        std::int32_t amplitudeIn;  // -1: none
        Sample top;
    };
    const Sample belowOneSingle = static_cast<Sample>(std::nextafter(1.0f, 0.0f));
    const Case cases[] = {
        {"oscillator noise",
         [] {
             auto m = std::make_unique<ToneGenerator>();
             setChoice(*m, ToneGenerator::WaveTypeId, ToneGenerator::Noise);
             return m;
         },
         ToneGenerator::AmplitudeIn, belowOneSingle},
        {"white noise", [] { return std::make_unique<NoiseGenerator>(0); }, -1, belowOneSingle},
        // A frequency of 0 gives white noise.
        {"random", [] { return std::make_unique<VorbelRandom>(); }, VorbelRandom::AmplitudeIn,
         static_cast<Sample>(std::nextafter(1.0, 0.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Vorbel> m = c.make();
        test::ModuleHarness h(*m, 64, 44100);
        if (c.amplitudeIn >= 0)
            h.setConstantInput(static_cast<std::uint32_t>(c.amplitudeIn), 1.0, 64);
        std::srand(kTopSeed);
        const std::vector<double> y = h.runBlocks(64).samples[0];
        EXPECT_EQ(y[kTopAt], c.top);
        EXPECT_EQ(*std::max_element(y.begin(), y.end()), c.top);
    }
}

} // namespace uniform_draw_test
} // namespace kestro
