/*
 * Checks the folding arithmetic through the static fold() first, then the same figures through the
 * module's ports in block and in sample form. The harness clock runs on between runs, so later
 * inputs are padded up to the current time. The two edge inputs stay unset until silence has been
 * checked.
 */
#include "modules/filters/WaveFolder.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

namespace kestro {
namespace wave_folder_test {

using test::ModuleHarness;

// The folding table, worked out by hand from the reflections.
TEST(WaveFolderTest, FoldingTable) {
    // Row 2: 3.2 reflects at 1 to -1.2, then at -1 to -0.8. With rescale the result is divided by
    // the larger edge magnitude: 0.8 folds to 0.2, and 0.2 / 0.5 = 0.4. For 100 the edge -1 is
    // wanted, where endless reflection would reach 0.
    const struct {
        double a, b, x;
        bool rescale;
        double want;
    } cases[] = {
        {-1, 1, 1.5, true, 0.5},
        {-1, 1, 3.2, true, -0.8},
        {-0.5, 0.5, 0.8, true, 0.4},
        {0.2, 0.6, 0.7, true, 0.5 / 0.6},
        {0.2, 0.6, 0.7, false, 0.5},
        {-1, 1, 100, true, -1},
        {0, 1, 5, true, 1},
        {0, 0, 7, true, 0},
        {0.5, -0.5, 0.3, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.x);
        EXPECT_NEAR(WaveFolder::fold(c.x, c.a, c.b, c.rescale), c.want, 1e-12);
    }
}

// Both forms read the three inputs per sample; unconnected edges give silence.
TEST(WaveFolderTest, ModuleFormsAndPorts) {
    WaveFolder m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.WaveFolder");
    EXPECT_EQ(m.getTypeName(), "WaveFolder");
    EXPECT_EQ(m.getCapabilities(), (124 & ~16) | 128);
    ModuleHarness h(m, 4, 48000);
    EXPECT_EQ(m.getChannels(DirectionInput)[2].name, "Folding Threshold Maximum");
    h.setInput(WaveFolder::SignalIn, {1.5, 3.2, 0.8, 2.0});
    auto silent = h.runBlocks(4);
    for (double v : silent.samples[0])
        EXPECT_EQ(v, 0.0);
    for (const bool sampleMode : {false, true}) {
        h.setInput(WaveFolder::SignalIn, std::vector<double>(12, 0.0));
        const std::size_t t = h.time();
        // Inputs are indexed by absolute time, so t leading zeros put sample i at t + i.
        std::vector<double> x(t + 4, 0.0), a(t + 4, 0.0), b(t + 4, 0.0);
        // The edges change within the block: with the first pair kept throughout, sample 2 would
        // stay 0.8 instead of giving 0.4.
        const double xs[] = {1.5, 3.2, 0.8, 0.7}, as[] = {-1, -1, -0.5, 0.2}, bs[] = {1, 1, 0.5, 0.6};
        for (std::size_t i = 0; i < 4; ++i) {
            x[t + i] = xs[i];
            a[t + i] = as[i];
            b[t + i] = bs[i];
        }
        h.setInput(WaveFolder::SignalIn, x);
        h.setInput(WaveFolder::MinimumIn, a);
        h.setInput(WaveFolder::MaximumIn, b);
        const auto out = sampleMode ? h.runSamples(4) : h.runBlocks(4);
        const double want[] = {0.5, -0.8, 0.4, 0.5 / 0.6};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(out.samples[0][i], want[i], 1e-6) << i;
    }
}

} // namespace wave_folder_test
} // namespace kestro
