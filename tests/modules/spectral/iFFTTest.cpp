#include "modules/spectral/iFFT.h"

#include "modules/spectral/FFT.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kestro {
namespace ifft_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

void setWindow(FrameClockModule& module, std::int32_t window) {
    module.setParameter(module.getParameter(FrameClockModule::WindowTypeId), static_cast<double>(window));
    module.parameterChanged(FrameClockModule::WindowTypeId, nullptr);
}

// The window tables from their formulas, rounded to float as the context
// keeps them.
double windowAt(std::int32_t window, std::int32_t n, std::int32_t size) {
    const double l = size / 2;
    const double i = n - l;
    switch (window) {
    case RectangularWindow: return 1.0;
    case HanningWindow: return static_cast<float>(0.5 + 0.5 * std::cos(kPi * i / (l + 1)));
    case BlackmanWindow:
        return static_cast<float>(0.42 + 0.5 * std::cos(kPi * i / l) + 0.08 * std::cos(kTwoPi * i / l));
    default: return 0.0;
    }
}

// G(m) = (4/O) sum over j of w_a[m + jH] w_s[m + jH], m in 0 .. H - 1.
std::vector<double> roundTripGain(std::int32_t n, std::int32_t overlap, std::int32_t window) {
    const std::int32_t hop = n / overlap;
    std::vector<double> g(static_cast<std::size_t>(hop), 0.0);
    for (std::int32_t m = 0; m < hop; ++m) {
        for (std::int32_t j = 0; j < overlap; ++j) {
            const double w = windowAt(window, m + j * hop, n);
            g[static_cast<std::size_t>(m)] += w * w;
        }
        g[static_cast<std::size_t>(m)] *= 4.0 / overlap;
    }
    return g;
}

// FFT into iFFT: y[n] = G((n - lag) mod H) x[n - lag], lag = N - H when
// the block's frames reach the hop H and N below it, zeros before. On noise
// of amplitude 0.5, to 2e-3: the planes are 32-bit floats (a frequency of up
// to 22 kHz held to 1e-3 Hz turns a hop's phase by up to 2 pi 1e-3 H / R),
// summed over O frames. frames: a host's short blocks (all of one length
// from the start), 0 for whole blocks.
void expectRoundTrip(std::int32_t block, std::int32_t frames, std::int32_t n, std::int32_t overlap,
                     std::int32_t window, unsigned seed) {
    SpectralRig rig(block, n, overlap);
    auto& source = rig.add<SignalSource>();
    auto& fft = rig.add<FFT>();
    auto& ifft = rig.add<iFFT>();
    setWindow(fft, window);
    setWindow(ifft, window);
    rig.link(source, 0, fft, FFT::SignalIn);
    rig.link(fft, FFT::FrequencyOut, ifft, iFFT::FrequencyIn);
    rig.link(fft, FFT::MagnitudeOut, ifft, iFFT::MagnitudeIn);
    if (frames > 0)
        rig.info().setBlockFrames(frames);
    const std::size_t length = static_cast<std::size_t>(6 * n);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    source.signal.resize(length);
    for (double& v : source.signal)
        v = uniform(random);
    std::vector<double> y;
    while (y.size() < length)
        rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, y); });

    const std::int32_t hop = n / overlap;
    const std::size_t lag = static_cast<std::size_t>((frames > 0 ? frames : block) >= hop ? n - hop : n);
    const std::vector<double> g = roundTripGain(n, overlap, window);
    double worst = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double want = i < lag ? 0.0 : g[(i - lag) % static_cast<std::size_t>(hop)] * source.signal[i - lag];
        worst = std::max(worst, std::fabs(y[i] - want));
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(iFFT, RoundTripIsTheWindowGainAfterTheLag) {
    for (std::int32_t n : {512, 1024, 2048}) {
        for (std::int32_t overlap : {1, 2, 4, 8}) {
            for (std::int32_t block : {64, 256, 512}) {
                for (std::int32_t window : {HanningWindow, RectangularWindow}) {
                    if (window == RectangularWindow && n != 1024)
                        continue;
                    SCOPED_TRACE(::testing::Message() << "N " << n << " O " << overlap << " B " << block << " w "
                                                      << window);
                    expectRoundTrip(block, 0, n, overlap, window, static_cast<unsigned>(n * 31 + overlap * 7 + block));
                }
            }
        }
    }
}

// A host's short blocks: the round trip is that of blocks of their length.
TEST(iFFT, ShortBlocksRoundTripAsBlocksOfTheirLength) {
    struct Case {
        std::int32_t block, frames, n, overlap;
    };
    for (const Case c : {Case{512, 32, 512, 4}, Case{512, 1, 512, 4}, Case{1024, 256, 1024, 2},
                         Case{2048, 512, 2048, 8}, Case{512, 64, 512, 2}}) {
        SCOPED_TRACE(::testing::Message() << "B " << c.block << " frames " << c.frames << " N " << c.n << " O "
                                          << c.overlap);
        expectRoundTrip(c.block, c.frames, c.n, c.overlap, HanningWindow, static_cast<unsigned>(c.n + c.frames));
    }
}

// Overlap 1, rectangular, one bin k of magnitude m at k R / N after a clear:
// N samples of 4 m cos(2 pi k n / N).
TEST(iFFT, OneBinFrameIsACosineOfFourTimesItsMagnitude) {
    const std::int32_t n = 256;
    for (std::int32_t k : {1, 17, 127}) {
        SCOPED_TRACE(k);
        SpectralRig rig(n, n, 1);
        auto& planes = rig.add<PlaneSource>();
        auto& ifft = rig.add<iFFT>();
        setWindow(ifft, RectangularWindow);
        rig.link(planes, 0, ifft, iFFT::FrequencyIn);
        rig.link(planes, 1, ifft, iFFT::MagnitudeIn);
        const float m = 0.125f;
        planes.frequency = {std::vector<float>(n / 2, 0.0f)};
        planes.magnitude = {std::vector<float>(n / 2, 0.0f)};
        planes.frequency[0][static_cast<std::size_t>(k)] = static_cast<float>(k * 44100.0 / n);
        planes.magnitude[0][static_cast<std::size_t>(k)] = m;
        for (int b = 0; b < 3; ++b) {
            std::vector<double> y;
            rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, y); });
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(y[static_cast<std::size_t>(i)], 4 * m * std::cos(kTwoPi * k * i / n), 1e-6)
                    << "block " << b << " sample " << i;
        }
    }
}

// A bin at exactly 0 Hz is silent (except bin 0); a bin whose frequency or
// magnitude is not finite is silent for that frame and keeps its phase, so
// the tone comes back as it was and the output never turns NaN.
TEST(iFFT, ZeroAndNonFiniteFrequenciesSilenceTheBinAndKeepItsPhase) {
    const std::int32_t n = 256;
    const std::int32_t k = 9;
    const float hz = static_cast<float>(k * 44100.0 / n);
    struct Case {
        const char* name;
        float frequency;
        float magnitude;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"0 Hz", 0.0f, 0.5f}, {"NaN Hz", nan, 0.5f}, {"inf Hz", inf, 0.5f},
                          {"NaN magnitude", hz, nan}, {"NaN both", nan, nan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectralRig rig(n, n, 1);
        auto& planes = rig.add<PlaneSource>();
        auto& ifft = rig.add<iFFT>();
        setWindow(ifft, RectangularWindow);
        rig.link(planes, 0, ifft, iFFT::FrequencyIn);
        rig.link(planes, 1, ifft, iFFT::MagnitudeIn);
        planes.frequency = {std::vector<float>(n / 2, 0.0f)};
        planes.magnitude = {std::vector<float>(n / 2, 0.0f)};
        planes.fill = [&](std::int32_t, std::uint64_t time) {
            const bool bad = time == 2u * n;
            planes.frequencyOutput(0)[0][k] = bad ? c.frequency : hz;
            planes.magnitudeOutput(0)[0][k] = bad ? c.magnitude : 0.5f;
        };
        for (int b = 0; b < 5; ++b) {
            std::vector<double> y;
            rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, y); });
            for (std::int32_t i = 0; i < n; ++i) {
                const double want = b == 2 ? 0.0 : 2.0 * std::cos(kTwoPi * k * i / n);
                ASSERT_NEAR(y[static_cast<std::size_t>(i)], want, 1e-6) << "block " << b << " sample " << i;
            }
        }
    }
}

// One frame at a frequency far beyond the rate (1e20 Hz) turns the bin's
// phase by some 1e18 radians; the phase is kept within a turn, so the
// next frames still advance it by their hops and the tone goes on, its
// phase shifted, where it stayed frozen at that size until a reset and the
// overlapping frames cancelled out. Overlap 4, rectangular, bin 2 of
// magnitude m at its centre: a steady cosine of amplitude 4 m, so
// y[i]^2 + y[i + q]^2 = 16 m^2 with q a quarter period (N / 8).
TEST(iFFT, AFrameAtAHugeFrequencyLeavesTheToneGoingOn) {
    const std::int32_t n = 256;
    const std::int32_t k = 2;
    const std::int32_t q = n / (4 * k);
    const float m = 0.125f;
    const float hz = static_cast<float>(k * 44100.0 / n);
    SpectralRig rig(n, n, 4);
    auto& planes = rig.add<PlaneSource>();
    auto& ifft = rig.add<iFFT>();
    setWindow(ifft, RectangularWindow);
    rig.link(planes, 0, ifft, iFFT::FrequencyIn);
    rig.link(planes, 1, ifft, iFFT::MagnitudeIn);
    planes.frequency = {std::vector<float>(n / 2, 0.0f)};
    planes.magnitude = {std::vector<float>(n / 2, 0.0f)};
    planes.magnitude[0][k] = m;
    planes.fill = [&](std::int32_t frame, std::uint64_t time) {
        planes.frequencyOutput(0)[frame][k] = time == 4u * n && frame == 1 ? 1e20f : hz;
    };
    for (int b = 0; b < 12; ++b) {
        std::vector<double> y;
        rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, y); });
        if (b < 2 || b == 4 || b == 5)  // filling up, and the frames overlapping the odd one
            continue;
        for (std::int32_t i = 0; i + q < n; ++i) {
            const double a = y[static_cast<std::size_t>(i)], c = y[static_cast<std::size_t>(i + q)];
            ASSERT_NEAR(a * a + c * c, 16.0 * m * m, 1e-5) << "block " << b << " sample " << i;
        }
    }
}

// After a missed block the output stays silent until the block that
// begins at the next multiple of N, where resynthesis resumes at once.
TEST(iFFT, MissedBlockSilencesUntilTheNextMultipleOfN) {
    const std::int32_t n = 512;
    SpectralRig rig(128, n, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& ifft = rig.add<iFFT>();
    rig.link(planes, 0, ifft, iFFT::FrequencyIn);
    rig.link(planes, 1, ifft, iFFT::MagnitudeIn);
    planes.frequency = {std::vector<float>(n / 2, 0.0f)};
    planes.magnitude = {std::vector<float>(n / 2, 0.0f)};
    planes.frequency[0][5] = static_cast<float>(5 * 44100.0 / n);
    planes.magnitude[0][5] = 0.5f;
    auto energy = [&] {
        std::vector<double> y;
        rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, y); });
        double e = 0;
        for (double v : y)
            e += v * v;
        return e;
    };
    for (int b = 0; b < 6; ++b)
        energy();
    EXPECT_GT(energy(), 1.0);  // block 6
    rig.skipBlock();           // block 7
    for (int b = 8; b < 12; ++b)
        EXPECT_EQ(energy(), 0.0) << "block " << b;
    EXPECT_GT(energy(), 1.0);  // block 12 at 1536, a multiple of N
}

TEST(iFFT, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP();
    SpectralRig rig(256, 1024, 4);
    auto& source = rig.add<SignalSource>();
    auto& fft = rig.add<FFT>();
    auto& ifft = rig.add<iFFT>();
    rig.link(source, 0, fft, FFT::SignalIn);
    rig.link(fft, FFT::FrequencyOut, ifft, iFFT::FrequencyIn);
    rig.link(fft, FFT::MagnitudeOut, ifft, iFFT::MagnitudeIn);
    source.signal.assign(16 * 1024, 0.25);
    Sample* block = nullptr;
    auto pull = [&](std::uint64_t t) {
        ifft.getSampleOutput(&ifft.getChannels(DirectionOutput)[iFFT::SignalOut], t, &block);
    };
    rig.runBlock(pull);
    test::AllocationCounter counter;
    for (int b = 0; b < 32; ++b)
        rig.runBlock(pull);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace ifft_test
} // namespace kestro
