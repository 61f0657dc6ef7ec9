/*
 * Runs the analyzer and the editor on generated magnitude planes and compares what they send with
 * what they were fed. Inside each block the tests pull the source and the module at the same time
 * t, so both sides refer to the same frames. Held peaks build up across blocks, which makes the
 * order of running, freezing and clearing part of what is tested. The last test needs no audio: it
 * only carries the gains through a change of FFT size.
 */
#include "modules/spectral/SpectralGraphAnalyzer.h"
#include "modules/spectral/SpectralGraphEditor.h"

#include "engine/parameters/Parameter.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kestro {
namespace spectral_graph_analyzer_test {

using test::PlaneSource;
using test::SpectralRig;

// Magnitudes of every kind a plane may carry, NaN and infinities included.
void fillNoise(PlaneSource& planes, std::uint32_t outputs, std::uint32_t seed) {
    planes.magnitude.assign(outputs, std::vector<float>(256, 0.0f));
    // The values depend only on the seed and on the sum of time and frame, so pulling a frame
    // again gives the same plane. They run from 0 to 999 / 997, slightly above 1. The closure
    // holds planes by reference, so the source must outlive it.
    planes.fill = [&planes, outputs, seed](std::int32_t frame, std::uint64_t time) {
        std::mt19937 random(seed + static_cast<std::uint32_t>(time) + static_cast<std::uint32_t>(frame));
        for (std::uint32_t k = 0; k < outputs; ++k) {
            float* m = planes.magnitudeOutput(k)[frame];
            for (std::int32_t j = 0; j < 256; ++j)
                m[j] = static_cast<float>(random() % 1000) / 997.0f;
            // Written after the random loop, so bins 3 to 5 carry these values in every frame.
            m[3] = std::numeric_limits<float>::quiet_NaN();
            m[4] = std::numeric_limits<float>::infinity();
            m[5] = -0.0f;
        }
    };
}

// Comparing bytes lets a NaN match itself and tells -0 from 0; == would do neither.
bool sameBits(const float* a, const float* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Unfrozen: every output equals its input bit for bit and curve k holds
// the peaks of input k (NaN never held). Frozen: the held spectra go out
// and clearCurves keeps them. Channel k, bin j is parameter k x bins + j.
TEST(SpectralGraphAnalyzer, PassesHoldsAndFreezes) {
    for (int channels : {1, 2, 4}) {
        SCOPED_TRACE(channels);
        SpectralRig rig(512, 512, 4);
        auto& planes = rig.add<PlaneSource>(0, channels);
        auto& analyzer = rig.add<SpectralGraphAnalyzer>(channels);
        EXPECT_EQ(analyzer.getTypeId(), "com.kestro.SpectralGraphAnalyzer_" + std::to_string(channels));
        for (int k = 0; k < channels; ++k)
            rig.link(planes, k, analyzer, k);
        fillNoise(planes, static_cast<std::uint32_t>(channels), 7);
        // Declared outside the block loop because the analyzer's curves keep rising over all three
        // blocks.
        std::vector<std::vector<float>> peaks(channels, std::vector<float>(256, 0.0f));
        for (int block = 0; block < 3; ++block) {
            rig.runBlock([&](std::uint64_t t) {
                for (int k = 0; k < channels; ++k) {
                    const auto in = rig.pullPlanes(planes, k, t);
                    const auto out = rig.pullPlanes(analyzer, k, t);
                    for (std::size_t f = 0; f < in.size(); ++f) {
                        ASSERT_TRUE(sameBits(in[f], out[f], 256));
                        // A NaN compares false, so bin 3 stays at 0; bin 4 goes to infinity, and
                        // -0 in bin 5 doesn't replace the +0.
                        for (int j = 0; j < 256; ++j)
                            if (in[f][j] > peaks[k][j])
                                peaks[k][j] = in[f][j];
                    }
                }
            });
        }
        EXPECT_FALSE(analyzer.isCleared());
        for (int k = 0; k < channels; ++k)
            for (int j = 0; j < 256; ++j)
                ASSERT_EQ(analyzer.getBinValue(k * 256 + j), peaks[k][j]) << k << " " << j;
        EXPECT_EQ(analyzer.getBinValue(3), 0.0f);
        EXPECT_EQ(analyzer.getParameter((channels - 1) * 256 + 1)->isExported(), true);
        // Parameter 257 is bin 1 of the second channel: 44100 / 512 = 86.1328 Hz.
        if (channels > 1)
            EXPECT_EQ(analyzer.getParameter(256 + 1)->getName(), "Chan 2 Mag for  86.1328 Hz");

        analyzer.setFrozen(true);
        analyzer.clearCurves();
        EXPECT_FALSE(analyzer.isCleared());
        // A different seed changes the input, so output equal to the old peaks can't be mere
        // pass-through.
        fillNoise(planes, static_cast<std::uint32_t>(channels), 99);
        rig.runBlock([&](std::uint64_t t) {
            for (int k = 0; k < channels; ++k)
                for (const float* f : rig.pullPlanes(analyzer, k, t))
                    ASSERT_TRUE(sameBits(f, peaks[k].data(), 256));
        });
        // Unfreezing has to come first, since a frozen analyzer ignores the clear.
        analyzer.setFrozen(false);
        analyzer.clearCurves();
        EXPECT_TRUE(analyzer.isCleared());
        EXPECT_EQ(analyzer.getBinValue(10), 0.0f);
    }
}

// Gains 1: the input exactly; gains 0 (a new EQ): silence. The peaks
// are held beside the gains and cleared without them.
TEST(SpectralGraphEditor, GainsOneExactZeroSilence) {
    SpectralRig rig(512, 512, 4);
    auto& planes = rig.add<PlaneSource>(0, 1);
    auto& eq = rig.add<SpectralGraphEditor>();
    rig.link(planes, 0, eq, 0);
    fillNoise(planes, 1, 3);
    // No gain has been set yet. NaN results are skipped because bin 3 is fed NaN and infinity
    // times 0, as in bin 4, is NaN too.
    rig.runBlock([&](std::uint64_t t) {
        for (const float* f : rig.pullPlanes(eq, 0, t))
            for (int j = 0; j < 256; ++j)
                if (!std::isnan(f[j]))
                    ASSERT_EQ(f[j], 0.0f) << j;
    });
    // Gains occupy bins 0 to 255; the held peaks follow from 256.
    for (int j = 0; j < 256; ++j)
        eq.setBinValue(j, 1.0f);
    eq.setBinValue(256, 0.5f);  // a peak bin: not the EQ's to set
    EXPECT_NE(eq.getBinValue(256), 0.5f);
    rig.runBlock([&](std::uint64_t t) {
        const auto in = rig.pullPlanes(planes, 0, t);
        const auto out = rig.pullPlanes(eq, 0, t);
        for (std::size_t f = 0; f < in.size(); ++f)
            ASSERT_TRUE(sameBits(in[f], out[f], 256));
    });
    EXPECT_GT(eq.getBinValue(256 + 10), 0.0f);
    // Only the peak half is emptied: bin 10 keeps its gain of 1 while its peak at 266 returns to
    // 0.
    eq.clearCurves();
    EXPECT_TRUE(eq.isCleared());
    EXPECT_EQ(eq.getBinValue(256 + 10), 0.0f);
    EXPECT_EQ(eq.getBinValue(10), 1.0f);
    EXPECT_TRUE(rig.steadyBlocksAllocateNothing(eq, 0));
}

// After a change of FFT size the gains come back, resampled, from the
// attributes the change wrote.
TEST(SpectralGraphEditor, GainsComeBackAfterADSPChange) {
    SpectralRig rig(512, 512, 2);
    auto& eq = rig.add<SpectralGraphEditor>();
    eq.setBinValue(4, 1.0f);
    eq.setBinValue(5, 0.5f);
    // Doubling the FFT size halves the bin spacing, so old bin i lands on new bin 2i.
    DSPInfo wide(44100, 512, 1024, 2, 0, false);
    // This must precede the reset, while the gains still lie on the old bins.
    eq.preDSPInfoChanged();
    eq.resetDSPInfo(&wide);
    EXPECT_EQ(eq.binCount(), 512);
    EXPECT_EQ(eq.getBinValue(8), 1.0f);
    // New bin 9 lies midway between old bins 4 and 5: (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ(eq.getBinValue(9), 0.75f);
    EXPECT_EQ(eq.getBinValue(10), 0.5f);
    // The peaks now start at 512 rather than 256, and the restored gains don't spill into them.
    EXPECT_EQ(eq.getBinValue(512 + 8), 0.0f);
}

} // namespace spectral_graph_analyzer_test
} // namespace kestro
