#include "modules/spectral/SpectralResynthesizer.h"

#include "engine/dsp/SharedWaveTables.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FineWaveTables.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace spectral_resynthesizer_test {

using test::PlaneSource;
using test::SpectralRig;

constexpr double kTwoPi = 6.283185307179586;

// The increment of a frequency: the float product with 65536 / rate,
// rounded half to even, taken modulo 65536; none when not finite.
TEST(SpectralResynthesizer, PhaseIncrementIsDefinedForEveryFiniteFrequency) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float hz, step;
        bool defined;
        std::uint16_t increment;
    };
    const Case cases[] = {
        {11025.0f, 65536.0f / 44100.0f, true, 16384}, {2.5f, 1.0f, true, 2},        {3.5f, 1.0f, true, 4},
        {-16384.0f, 1.0f, true, 49152},               {65537.0f, 1.0f, true, 1},    {1e30f, 1.0f, true, 0},
        {-1e30f, 1.0f, true, 0},                      {kInf, 1.0f, false, 0},       {1e30f, 1e10f, false, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, false, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t increment = 7;
        EXPECT_EQ(SpectralResynthesizer::phaseIncrement(c.hz, c.step, increment), c.defined) << c.hz;
        if (c.defined)
            EXPECT_EQ(increment, c.increment) << c.hz;
    }
    // 1e30 is 2^99.66...: a whole number, a multiple of 65536.
    EXPECT_EQ(std::fmod(static_cast<double>(1e30f), 65536.0), 0.0);
}

// A resynthesizer fed one plane per block, N = B = 512.
class SpectralResynthesizerRig : public ::testing::Test {
protected:
    explicit SpectralResynthesizerRig(std::int32_t overlap = 1) : rig(512, 512, overlap) {
        test::fillFineWaveTables();
        rig.link(planes, 0, module, SpectralResynthesizer::FrequencyIn);
        rig.link(planes, 1, module, SpectralResynthesizer::MagnitudeIn);
        planes.frequency = {std::vector<float>(256, 0.0f)};
        planes.magnitude = {std::vector<float>(256, 0.0f)};
    }
    void set(std::int32_t id, double v) {
        module.setParameter(module.getParameter(id), v);
        module.parameterChanged(id, nullptr);
    }
    std::vector<double> run() {
        std::vector<double> y;
        rig.runBlock([&](std::uint64_t t) { rig.pullAudio(module, SpectralResynthesizer::SignalOut, t, y); });
        return y;
    }

    SpectralRig rig;
    PlaneSource& planes = rig.add<PlaneSource>();
    SpectralResynthesizer& module = rig.add<SpectralResynthesizer>();
};

// Bin 128 at 11025 Hz (R / 4) and 1 / 128, bins above at 0 Hz repeating
// it: 128 square oscillators of increment 16384 sum to +1, -1, -1, +1 from
// sample 0 (overlap 1, rectangular). Wave Type 9 reads as the last entry,
// the ramp: 0.25, 0.5, 0.75, 0.
TEST_F(SpectralResynthesizerRig, ZeroFrequencyBinsRepeatTheOneBelow) {
    set(SpectralResynthesizer::WaveTypeId, 3.0);
    set(SpectralResynthesizer::WindowTypeId, 0.0);
    planes.frequency[0][128] = 11025.0f;
    planes.magnitude[0][128] = 1.0f / 128.0f;
    for (int b = 0; b < 2; ++b) {
        const std::vector<double> y = run();
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_EQ(y[i], (i % 4 == 0 || i % 4 == 3) ? 1.0 : -1.0) << "block " << b << " sample " << i;
    }
    set(SpectralResynthesizer::WaveTypeId, 9.0);
    set(SpectralResynthesizer::WindowTypeId, 7.0);  // Blackman: the last entry
    set(SpectralResynthesizer::WindowTypeId, 0.0);
    const std::vector<double> y = run();
    const double ramp[] = {0.25, 0.5, 0.75, 0.0};
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_EQ(y[i], ramp[i % 4]) << i;
}

// Three blocks of two overlapping grains (N = B = 512, overlap 2) of a few
// partials, one on a bin and two between bins, under a stored "Window Type".
std::vector<double> renderedWithWindow(double windowType) {
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& module = rig.add<SpectralResynthesizer>();
    rig.link(planes, 0, module, SpectralResynthesizer::FrequencyIn);
    rig.link(planes, 1, module, SpectralResynthesizer::MagnitudeIn);
    planes.frequency = {std::vector<float>(256, 1.0f)};  // no bin repeats a partial
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    planes.frequency[0][10] = static_cast<float>(10 * 44100.0 / 512);
    planes.magnitude[0][10] = 0.25f;
    planes.frequency[0][37] = 3210.5f;
    planes.magnitude[0][37] = 0.125f;
    planes.frequency[0][90] = 7777.25f;
    planes.magnitude[0][90] = 0.0625f;
    Parameter* window = module.getParameter(SpectralResynthesizer::WindowTypeId);
    module.setParameter(window, windowType);
    module.parameterChanged(SpectralResynthesizer::WindowTypeId, nullptr);
    double stored = -1.0;
    EXPECT_TRUE(window->getValue(stored));
    EXPECT_EQ(stored, windowType);  // kept as stored, read as an entry
    std::vector<double> y;
    for (int b = 0; b < 3; ++b)
        rig.runBlock([&](std::uint64_t t) { rig.pullAudio(module, SpectralResynthesizer::SignalOut, t, y); });
    return y;
}

// A stored "Window Type" past the list plays the nearest entry's window,
// bit for bit: above it Blackman (4), below it rectangular (0).
TEST(SpectralResynthesizer, WindowTypesPastTheListPlayTheNearestEntry) {
    test::fillFineWaveTables();
    const std::vector<double> blackman = renderedWithWindow(4.0);
    const std::vector<double> rectangular = renderedWithWindow(0.0);
    // The windows tell apart: neither is the default Hanning, nor silence.
    EXPECT_NE(blackman, rectangular);
    EXPECT_NE(blackman, renderedWithWindow(3.0));
    EXPECT_NE(rectangular, renderedWithWindow(3.0));
    EXPECT_NE(rectangular, std::vector<double>(rectangular.size(), 0.0));
    struct Case {
        double stored;
        const std::vector<double>& played;
    };
    const Case cases[] = {{7.0, blackman}, {5.0, blackman}, {1e9, blackman}, {-3.0, rectangular}, {-1e9, rectangular}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::vector<double> y = renderedWithWindow(c.stored);
        ASSERT_EQ(y.size(), c.played.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], c.played[i]) << i;
    }
}

// A frame at or below 4e-5 everywhere gives a silent grain and leaves the
// phases: after two grains of a tone and a silent one the tone goes on from
// where the second grain left it. A non-finite frequency or magnitude
// silences its bin only: an infinite magnitude played an infinite grain,
// NaN where the wave crossed 0, for a whole period.
TEST_F(SpectralResynthesizerRig, QuietFramesKeepThePhases) {
    set(SpectralResynthesizer::WindowTypeId, 0.0);
    for (std::size_t j = 0; j < 256; ++j)
        planes.frequency[0][j] = 50.0f + 86.0f * static_cast<float>(j);  // none repeats another
    planes.frequency[0][7] = 700.0f;
    planes.magnitude[0][7] = 0.25f;
    run();
    const std::vector<double> second = run();
    planes.magnitude[0][7] = 4e-5f;
    EXPECT_EQ(run(), std::vector<double>(512, 0.0));
    planes.magnitude[0][7] = 0.25f;
    planes.frequency[0][9] = std::numeric_limits<float>::infinity();
    planes.magnitude[0][9] = 0.5f;
    planes.magnitude[0][11] = std::numeric_limits<float>::infinity();
    planes.magnitude[0][12] = -std::numeric_limits<float>::infinity();
    const std::vector<double> third = run();
    std::vector<double> expected(512);
    const double w = 700.0f * static_cast<float>(65536.0 / 44100.0);
    const auto increment = static_cast<std::uint32_t>(std::nearbyint(static_cast<float>(w)));
    for (std::size_t i = 0; i < 512; ++i) {
        const std::uint32_t phase = (2 * 512 * increment + (static_cast<std::uint32_t>(i) + 1) * increment) & 0xFFFF;
        expected[i] = static_cast<double>(0.25f * fineWaveTables[kSineShape][phase]);
        EXPECT_EQ(third[i], expected[i]) << i;
    }
    EXPECT_NE(second, third);
}

// A block without processing stops the periods: silence until the block at
// the next multiple of N, then synthesis resumes at once. No allocation
// after the first block.
TEST_F(SpectralResynthesizerRig, MissedBlockWaitsForTheNextPeriod) {
    set(SpectralResynthesizer::WindowTypeId, 0.0);
    planes.frequency[0][3] = 1000.0f;
    planes.magnitude[0][3] = 0.5f;
    EXPECT_NE(run(), std::vector<double>(512, 0.0));
    rig.skipBlock();
    {
        // The block after the gap runs whether or not allocations can be
        // counted here (sanitizer builds cannot).
        test::AllocationCounter counter;
        Sample* block = nullptr;
        ChannelInfo* out = &module.getChannels(DirectionOutput)[SpectralResynthesizer::SignalOut];
        rig.runBlock([&](std::uint64_t t) { module.getSampleOutput(out, t, &block); });
        if (test::AllocationCounter::available())
            EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_NE(run(), std::vector<double>(512, 0.0));
}

// With overlap 2 and the Hanning window the grains overlap-add; the block
// (= N) sends the hop of its last frame, then the first. A steady
// bin-centred sine comes out steady after the first block.
class SpectralResynthesizerOverlap : public SpectralResynthesizerRig {
protected:
    SpectralResynthesizerOverlap() : SpectralResynthesizerRig(2) {}
};

TEST_F(SpectralResynthesizerOverlap, OverlappedGrainsStayFinite) {
    planes.frequency[0][10] = static_cast<float>(10 * 44100.0 / 512);
    planes.magnitude[0][10] = 0.5f;
    for (int b = 0; b < 4; ++b)
        for (double v : run())
            ASSERT_TRUE(std::isfinite(v));
}

// Blocks shorter than a hop (N = 512, overlap 2, rectangular), the context's
// own or a host's short blocks in a larger context: the hops come out in
// order, one hop late. Bin 10 (an even bin: its phase runs on from grain to
// grain, and a hop holds 5 of its periods) grows by 1/64 per frame, so each
// hop of the output holds a cosine of the two overlapping grains'
// magnitudes; a hop repeated or skipped breaks the steady rise.
TEST(SpectralResynthesizer, ShortBlocksPlayEveryHopInOrder) {
    test::fillFineWaveTables();
    struct Case {
        std::int32_t block, frames;
    };
    for (const Case c : {Case{128, 128}, Case{256, 128}, Case{512, 128}, Case{512, 32}, Case{512, 1}}) {
        SCOPED_TRACE(::testing::Message() << "B " << c.block << " frames " << c.frames);
        SpectralRig rig(c.block, 512, 2);
        auto& planes = rig.add<PlaneSource>();
        auto& module = rig.add<SpectralResynthesizer>();
        rig.link(planes, 0, module, SpectralResynthesizer::FrequencyIn);
        rig.link(planes, 1, module, SpectralResynthesizer::MagnitudeIn);
        module.setParameter(module.getParameter(SpectralResynthesizer::WindowTypeId), 0.0);
        module.parameterChanged(SpectralResynthesizer::WindowTypeId, nullptr);
        rig.info().setBlockFrames(c.frames);
        planes.frequency = {std::vector<float>(256, 0.0f)};
        planes.magnitude = {std::vector<float>(256, 0.0f)};
        planes.frequency[0][0] = 1.0f;  // no bin repeats bin 10
        for (std::size_t j = 1; j < 256; ++j)
            planes.frequency[0][j] = static_cast<float>(j * 44100.0 / 512);
        planes.fill = [&](std::int32_t frame, std::uint64_t time) {
            planes.magnitudeOutput(0)[frame][10] = static_cast<float>(time / 256 + 1) / 64.0f;
        };
        std::vector<double> y;
        while (y.size() < 40 * 128)
            rig.runBlock([&](std::uint64_t t) { rig.pullAudio(module, SpectralResynthesizer::SignalOut, t, y); });
        // Hop h of the output (from sample 256 h) holds grains h - 1 and h - 2:
        // magnitudes h / 64 and (h - 1) / 64.
        const double w = kTwoPi * 10 / 512;
        for (std::size_t h = 2; h < y.size() / 256; ++h) {
            double cs = 0.0, sn = 0.0;
            for (std::size_t n = 256 * h; n < 256 * (h + 1); ++n) {
                cs += y[n] * std::cos(w * static_cast<double>(n));
                sn += y[n] * std::sin(w * static_cast<double>(n));
            }
            EXPECT_NEAR(std::hypot(cs, sn) / 128, static_cast<double>(2 * h - 1) / 64, 1e-5) << "hop " << h;
        }
    }
}

} // namespace spectral_resynthesizer_test
} // namespace kestro
