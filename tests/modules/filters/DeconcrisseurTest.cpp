#include "modules/filters/Deconcrisseur.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace deconcrisseur_test {

using test::ModuleHarness;

void set(Deconcrisseur& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// The quantiser in steps: 2.3 -> 2, 2.5 -> 3, -0.4 -> 0, -1.4 -> 0,
// -2.3 -> -1, -2.7 -> -2; huge inputs saturate instead of overflowing.
TEST(DeconcrisseurTest, QuantiserTable) {
    const struct {
        double steps;
        double want;
    } cases[] = {{2.3, 2}, {2.5, 3}, {-0.4, 0}, {-1.4, 0}, {-2.3, -1}, {-2.7, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(Deconcrisseur::quantise(c.steps, 1, 1.0f), c.want) << c.steps;
    EXPECT_NEAR(Deconcrisseur::quantise(0.3, 1024, 1.0f / 1024), 307.0 / 1024, 1e-12);
    EXPECT_NEAR(Deconcrisseur::quantise(-0.3, 1024, 1.0f / 1024), -306.0 / 1024, 1e-12);
    EXPECT_EQ(Deconcrisseur::quantise(1e12, 1024, 1.0f / 1024), 2147483647.0 / 1024);
    EXPECT_EQ(Deconcrisseur::quantise(-1e12, 1024, 1.0f / 1024), -2147483648.0 / 1024);
}

// Hold counts: "Sample Rate" 0.5 holds each value 51 samples, 0.55 takes
// one every 45 (just below 45 in double precision), 0 outputs the initial
// 0 for 100 samples first and takes the 101st; a stored NaN reads as 0.
TEST(DeconcrisseurTest, HoldCounts) {
    const struct {
        double rate;
        std::size_t period;
    } cases[] = {{0.5, 51}, {0.55, 45}, {0.0, 101}, {1.0, 1}, {NAN, 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Deconcrisseur m;
        set(m, Deconcrisseur::SampleRateId, c.rate);
        ModuleHarness h(m, 64, 48000);
        std::vector<double> x(256);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<double>(i) / 1024.0;
        h.setInput(0, x);
        h.setInput(1, x);
        const auto out = h.runBlocks(256);
        for (std::size_t i = 0; i < 256; ++i) {
            // The counter starts at 0: the first value is taken at sample
            // H, then every H + 1 samples.
            const std::size_t hold = c.period - 1;
            const double want = i < hold ? 0.0 : x[hold + (i - hold) / c.period * c.period];
            ASSERT_EQ(out.samples[0][i], want) << i;
            ASSERT_EQ(out.samples[1][i], want) << i;
        }
    }
}

// "Bit Depth" 0 is one step per unit: [0.5, 1.5) gives 1; stored values
// outside 0..1 are limited to the range.
TEST(DeconcrisseurTest, BitDepthAndStoredRanges) {
    Deconcrisseur m;
    set(m, Deconcrisseur::BitDepthId, 0.0);
    ModuleHarness h(m, 8, 48000);
    h.setInput(0, {0.5, 1.49, 0.49, -1.49, -1.5, 0, 0, 0});
    auto out = h.runBlocks(8);
    const double want[] = {1, 1, 0, 0, -1};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(out.samples[0][i], want[i]) << i;
    set(m, Deconcrisseur::BitDepthId, 7.0);   // as 1: 1024 steps
    set(m, Deconcrisseur::SampleRateId, -3.0);  // as 0: hold 100
    h.setInput(0, std::vector<double>(h.time() + 8, 0.3));
    out = h.runBlocks(8);
    for (double v : out.samples[0])
        EXPECT_TRUE(v == 0.0 || v == 307.0 / 1024) << v;
}

} // namespace deconcrisseur_test
} // namespace kestro
