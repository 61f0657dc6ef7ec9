#include "modules/spectral/SpectralBinDelay.h"

#include "engine/parameters/Parameter.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace spectral_bin_delay_test {

using test::PlaneSource;
using test::SpectralRig;

// L: five seconds of frames, ceil(rate / block x 5 x frames per block),
// and in the rounded variant the next power of two.
TEST(SpectralBinDelay, RingLength) {
    struct Case {
        std::int32_t rate, block, fft, overlap;
        bool rounded;
        std::int32_t length;
    };
    const Case cases[] = {
        {44100, 512, 512, 2, true, 1024}, {44100, 512, 512, 2, false, 862},
        {48000, 256, 1024, 4, true, 1024}, {48000, 256, 1024, 4, false, 938},
        {44100, 64, 512, 1, true, 4096},   {44100, 64, 512, 1, false, 3446},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.block << " " << c.fft << " " << c.rounded);
        SpectralRig rig(c.block, c.fft, c.overlap, c.rate);
        auto& delay = rig.add<SpectralBinDelay>(c.rounded);
        EXPECT_EQ(delay.ringLength(), c.length);
        EXPECT_EQ(delay.getTypeId(), c.rounded ? "com.kestro.SpectralBinDelay2" : "com.kestro.SpectralBinDelay");
    }
}

// Each bin leaves trunc(v x L x 0.0002) frames later, frequency and
// magnitude together; 0 passes the frame itself, 5000 is L - 1 frames.
TEST(SpectralBinDelay, DelaysEachBinByItsOwnFrames) {
    SpectralRig rig(512, 512, 2);  // two frames per block, L = 1024
    auto& planes = rig.add<PlaneSource>();
    auto& delay = rig.add<SpectralBinDelay>(true);
    rig.link(planes, 0, delay, SpectralBinDelay::FrequencyIn);
    rig.link(planes, 1, delay, SpectralBinDelay::MagnitudeIn);
    planes.frequency = {std::vector<float>(256, 0.0f)};
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    // Frame number n + 1 in every bin of both planes (0 stays "before").
    planes.fill = [&](std::int32_t frame, std::uint64_t time) {
        const float n = static_cast<float>(time / 512 * 2 + frame + 1);
        std::fill_n(planes.frequencyOutput(0)[frame], 256, n);
        std::fill_n(planes.magnitudeOutput(0)[frame], 256, -n);
    };
    struct Bin {
        std::int32_t bin;
        float ms;
        std::int32_t frames;
    };
    const Bin bins[] = {{0, 0.0f, 0}, {1, 1000.0f, 204}, {2, 5000.0f, 1023}, {3, 4.9f, 1},
                        {4, -3.0f, 0}, {5, 2.0f, 0}};
    for (const Bin& b : bins)
        delay.setBinValue(b.bin, b.ms);
    EXPECT_EQ(delay.getBinValue(4), 0.0f);
    // A NaN or negative value set over a parameter plays the frame itself.
    delay.setParameter(delay.getParameter(6), std::numeric_limits<double>::quiet_NaN());
    delay.fireParameterUpdate(delay.getParameter(6), true);
    delay.setParameter(delay.getParameter(7), -100.0);
    delay.fireParameterUpdate(delay.getParameter(7), true);
    for (const Bin& b : bins)
        EXPECT_EQ(delay.delayFrames(b.bin), b.frames) << b.bin;
    EXPECT_EQ(delay.delayFrames(6), 0);
    EXPECT_EQ(delay.delayFrames(7), 0);

    std::vector<std::vector<float>> frequency, magnitude;
    frequency.reserve(1040);
    magnitude.reserve(1040);
    for (int block = 0; block < 520; ++block) {
        rig.runBlock([&](std::uint64_t t) {
            for (const float* f : rig.pullPlanes(delay, SpectralBinDelay::FrequencyOut, t))
                frequency.emplace_back(f, f + 256);
            for (const float* f : rig.pullPlanes(delay, SpectralBinDelay::MagnitudeOut, t))
                magnitude.emplace_back(f, f + 256);
        });
    }
    for (const Bin& b : bins)
        for (std::size_t n = 0; n < frequency.size(); ++n) {
            const float want = n >= static_cast<std::size_t>(b.frames) ? static_cast<float>(n + 1 - b.frames) : 0.0f;
            ASSERT_EQ(frequency[n][b.bin], want) << b.bin << " at " << n;
            ASSERT_EQ(magnitude[n][b.bin], -want) << b.bin << " at " << n;
        }
    EXPECT_TRUE(rig.steadyBlocksAllocateNothing(delay, SpectralBinDelay::MagnitudeOut));
}

// Stop and start put the write row back; the rings keep what they hold.
TEST(SpectralBinDelay, RestartPlaysWhatTheRingsHold) {
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& delay = rig.add<SpectralBinDelay>(true);
    rig.link(planes, 0, delay, 0);
    rig.link(planes, 1, delay, 1);
    planes.frequency = {std::vector<float>(256, 0.0f)};
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    planes.fill = [&](std::int32_t frame, std::uint64_t time) {
        planes.magnitudeOutput(0)[frame][9] = static_cast<float>(time / 512 * 2 + frame + 1);
    };
    delay.setBinValue(9, 1.0f / 0.2048f * 3.5f);  // 3 frames
    ASSERT_EQ(delay.delayFrames(9), 3);
    // Frames 1 .. 1200: frame n went to row (1024 - n) mod 1024.
    for (int b = 0; b < 600; ++b)
        rig.runAndCopy(delay, 1);
    delay.stop();
    delay.start();
    // Written at row 1023 and 1022 again, reading rows 2 and 1: frames
    // 1022 and 1023 from before the stop.
    const auto frames = rig.runAndCopy(delay, 1);
    EXPECT_EQ(frames[0][9], 1022.0f);
    EXPECT_EQ(frames[1][9], 1023.0f);
}

} // namespace spectral_bin_delay_test
} // namespace kestro
