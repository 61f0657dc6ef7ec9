#include "modules/spectral/SpectralBinDelay.h"

#include "engine/parameters/Parameter.h"
#include "modules/spectral/FFT.h"
#include "modules/spectral/iFFT.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace spectral_bin_delay_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

// L: five seconds of rows, ceil(rate / row x 5 x frames per block), and in
// the rounded variant the next power of two. A row is the block, or at
// blocks shorter than the hop and 32 samples min(32, hop) samples: a
// one-sample block costs no more than a block of 32.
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
        {44100, 32, 512, 1, true, 8192},   {44100, 32, 512, 1, false, 6891},
        {44100, 16, 512, 1, true, 8192},   {44100, 16, 512, 1, false, 6891},
        {44100, 1, 64, 1, true, 8192},     {44100, 1, 64, 1, false, 6891},
        {44100, 1, 32, 2, true, 16384},    {44100, 1, 32, 2, false, 13782},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.block << " " << c.fft << " " << c.overlap << " "
                                          << c.rounded);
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

// At one-sample blocks a row spans 32 samples of the clock, yet 1000 ms is
// still the time it is at every block size: 1000 / 5000 of the 2^18 samples
// the rounded ring spans at 44.1 kHz, 52428.8. Rows are written where the
// clock crosses 32 samples, so at the hops (every 64 samples here) the
// delay is exactly 32 x floor(1000 x 8192 / 5000) = 52416 samples, and
// within one row of 52428.8 in between; 0 ms passes every block's own frame.
TEST(SpectralBinDelay, OneSampleBlocksKeepTheDelayInTime) {
    SpectralRig rig(1, 64, 1);
    auto& planes = rig.add<PlaneSource>();
    auto& delay = rig.add<SpectralBinDelay>(true);
    ASSERT_EQ(delay.ringLength(), 8192);  // 2^18 samples in rows of 32
    rig.link(planes, 0, delay, SpectralBinDelay::FrequencyIn);
    rig.link(planes, 1, delay, SpectralBinDelay::MagnitudeIn);
    planes.frequency = {std::vector<float>(32, 0.0f)};
    planes.magnitude = {std::vector<float>(32, 0.0f)};
    // Sample time + 1 in every bin (0 stays "before").
    planes.fill = [&](std::int32_t frame, std::uint64_t time) {
        std::fill_n(planes.frequencyOutput(0)[frame], 32, static_cast<float>(time + 1));
        std::fill_n(planes.magnitudeOutput(0)[frame], 32, -static_cast<float>(time + 1));
    };
    delay.setBinValue(0, 0.0f);
    delay.setBinValue(1, 1000.0f);
    constexpr std::uint64_t kAtHops = 52416;
    constexpr double kTrue = 52428.8;
    for (std::uint64_t t = 0; t < kAtHops + 640; ++t) {
        float frequency[2] = {}, magnitude[2] = {};
        rig.runBlock([&](std::uint64_t time) {
            const float* f = rig.pullPlanes(delay, SpectralBinDelay::FrequencyOut, time)[0];
            const float* m = rig.pullPlanes(delay, SpectralBinDelay::MagnitudeOut, time)[0];
            std::copy_n(f, 2, frequency);
            std::copy_n(m, 2, magnitude);
        });
        ASSERT_EQ(frequency[0], static_cast<float>(t + 1)) << t;
        ASSERT_EQ(magnitude[0], -static_cast<float>(t + 1)) << t;
        ASSERT_EQ(magnitude[1], -frequency[1]) << t;
        if (t < kAtHops) {
            ASSERT_EQ(frequency[1], 0.0f) << t;
            continue;
        }
        ASSERT_GT(frequency[1], 0.0f) << t;
        const double late = static_cast<double>(t + 1) - frequency[1];
        if (t % 64 == 0)
            ASSERT_EQ(late, static_cast<double>(kAtHops)) << t;
        ASSERT_LT(std::fabs(late - kTrue), 32.0) << t;
    }
    EXPECT_TRUE(rig.steadyBlocksAllocateNothing(delay, SpectralBinDelay::MagnitudeOut));
}

// FFT -> Bin Delay (1000 ms in every bin) -> iFFT at N = 64, overlap 1:
// one-sample blocks sound bit for bit as blocks of 32 do. The iFFT takes
// frames at the hops, where both sizes begin a row, and 1638 rows of 32
// samples back (52416 = 819 x 64) is a hop again, so both read one frame.
TEST(SpectralBinDelay, OneSampleBlocksSoundAsBlocksOf32) {
    constexpr std::size_t kFrames = 52416 + 64 + 640;
    std::vector<double> out[2];
    const std::int32_t blocks[2] = {1, 32};
    for (int b = 0; b < 2; ++b) {
        SpectralRig rig(blocks[b], 64, 1);
        auto& source = rig.add<SignalSource>();
        auto& fft = rig.add<FFT>();
        auto& delay = rig.add<SpectralBinDelay>(true);
        auto& ifft = rig.add<iFFT>();
        rig.link(source, 0, fft, FFT::SignalIn);
        rig.link(fft, FFT::FrequencyOut, delay, SpectralBinDelay::FrequencyIn);
        rig.link(fft, FFT::MagnitudeOut, delay, SpectralBinDelay::MagnitudeIn);
        rig.link(delay, SpectralBinDelay::FrequencyOut, ifft, iFFT::FrequencyIn);
        rig.link(delay, SpectralBinDelay::MagnitudeOut, ifft, iFFT::MagnitudeIn);
        for (std::int32_t j = 0; j < 32; ++j)
            delay.setBinValue(j, 1000.0f);
        source.signal.resize(kFrames);
        for (std::size_t n = 0; n < kFrames; ++n)
            source.signal[n] = 0.5 * std::sin(0.05 * static_cast<double>(n)) +
                               0.25 * std::sin(0.7 * static_cast<double>(n) + 1.0);
        while (out[b].size() < kFrames)
            rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, out[b]); });
        out[b].resize(kFrames);
    }
    for (std::size_t n = 0; n < kFrames; ++n)
        ASSERT_EQ(out[0][n], out[1][n]) << n;
    EXPECT_EQ(*std::max_element(out[0].begin(), out[0].begin() + 52416), 0.0);
    EXPECT_GT(*std::max_element(out[0].begin() + 52416 + 64, out[0].end()), 0.1);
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
