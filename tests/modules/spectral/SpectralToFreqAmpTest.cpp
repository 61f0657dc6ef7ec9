#include "modules/spectral/SpectralToFreqAmp.h"

#include "modules/spectral/FFT.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace spectral_to_freq_amp_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

constexpr double kTwoPi = 6.283185307179586;

// The loudest bin with a frequency above 0 over every frame; the earlier
// frame and lower bin on ties; 0 and 0 when none qualifies.
TEST(SpectralToFreqAmp, LoudestPositiveBinOfTheBlock) {
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& module = rig.add<SpectralToFreqAmp>();
    rig.link(planes, 0, module, 0);
    rig.link(planes, 1, module, 1);
    planes.frequency = {std::vector<float>(256, 0.0f)};
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    struct Case {
        std::vector<std::pair<std::size_t, float>> frame0, frame1;  // (bin, magnitude); frequency = 10 bin
        double hz, amplitude;
    };
    const Case cases[] = {
        {{}, {}, 0.0, 0.0},
        {{{0, 0.9f}}, {}, 0.0, 0.0},                       // bin 0 holds 0 Hz
        {{{5, 0.3f}, {7, 0.3f}}, {}, 50.0, 0.3f},          // tie: the lower bin
        {{{5, 0.3f}}, {{9, 0.6f}}, 90.0, 0.6f},            // louder in frame 1
        {{{5, 0.6f}}, {{9, 0.6f}}, 50.0, 0.6f},            // tie: the earlier frame
    };
    for (const Case& c : cases) {
        planes.fill = [&](std::int32_t frame, std::uint64_t) {
            float* f = planes.frequencyOutput(0)[frame];
            float* m = planes.magnitudeOutput(0)[frame];
            for (std::size_t j = 0; j < 256; ++j)
                f[j] = 10.0f * static_cast<float>(j);
            for (const auto& [bin, magnitude] : frame == 0 ? c.frame0 : c.frame1)
                m[bin] = magnitude;
        };
        std::vector<double> hz, amplitude;
        rig.runBlock([&](std::uint64_t t) {
            rig.pullAudio(module, SpectralToFreqAmp::FrequencyOut, t, hz);
            rig.pullAudio(module, SpectralToFreqAmp::AmplitudeOut, t, amplitude);
        });
        EXPECT_EQ(hz, std::vector<double>(512, c.hz));
        EXPECT_EQ(amplitude, std::vector<double>(512, c.amplitude));
    }
    EXPECT_EQ(module.getChannels(DirectionOutput)[0].name, "Frequency Output (Hz) [0, 22050.000000]");
    EXPECT_EQ(module.getChannels(DirectionOutput)[1].name, "Amplitude Output [0, 1]");
    EXPECT_EQ(module.getGuiState(), 2);
}

// Through FFT ("Rectangular", N = B = 512, overlap 1) a cosine of 0.5 at
// bin 20 reads 20 x 44100 / 512 = 1722.65625 Hz and 0.5 from the first
// block on.
TEST(SpectralToFreqAmp, ReadsTheAnalysedPartial) {
    SpectralRig rig(512, 512, 1);
    auto& source = rig.add<SignalSource>();
    auto& fft = rig.add<FFT>();
    auto& module = rig.add<SpectralToFreqAmp>();
    fft.setParameter(fft.getParameter(FrameClockModule::WindowTypeId), 0.0);
    fft.parameterChanged(FrameClockModule::WindowTypeId, nullptr);
    rig.link(source, 0, fft, FFT::SignalIn);
    rig.link(fft, FFT::FrequencyOut, module, 0);
    rig.link(fft, FFT::MagnitudeOut, module, 1);
    for (int n = 0; n < 512 * 4; ++n)
        source.signal.push_back(0.5 * std::cos(kTwoPi * 20 * n / 512));
    for (int b = 0; b < 4; ++b) {
        std::vector<double> hz, amplitude;
        rig.runBlock([&](std::uint64_t t) {
            rig.pullAudio(module, SpectralToFreqAmp::FrequencyOut, t, hz);
            rig.pullAudio(module, SpectralToFreqAmp::AmplitudeOut, t, amplitude);
        });
        EXPECT_NEAR(hz[0], 1722.65625, 1e-3) << b;
        EXPECT_NEAR(amplitude[511], 0.5, 1e-6) << b;
    }
}

// Through FFT ("Hanning", N = B = 512, overlap 1) a cosine of 0.5 between
// bins: the loudest bin is the nearest one and reads f0 x 44100 / 512 (to
// 3e-4 bins: the mirror image's leak and the 32-bit plane), its magnitude
// (2/N) |sum of w[n] x[n] e^(-2 pi i k n / N)| over the block's samples,
// summed here directly (to 1e-6 relative).
TEST(SpectralToFreqAmp, ReadsAPartialBetweenBins) {
    constexpr int kN = 512;
    for (double f0 : {20.3, 20.7, 100.25, 100.75}) {
        SCOPED_TRACE(f0);
        SpectralRig rig(kN, kN, 1);
        auto& source = rig.add<SignalSource>();
        auto& fft = rig.add<FFT>();
        auto& module = rig.add<SpectralToFreqAmp>();
        fft.setParameter(fft.getParameter(FrameClockModule::WindowTypeId), static_cast<double>(HanningWindow));
        fft.parameterChanged(FrameClockModule::WindowTypeId, nullptr);
        rig.link(source, 0, fft, FFT::SignalIn);
        rig.link(fft, FFT::FrequencyOut, module, 0);
        rig.link(fft, FFT::MagnitudeOut, module, 1);
        for (int n = 0; n < kN * 4; ++n)
            source.signal.push_back(0.5 * std::cos(kTwoPi * f0 * n / kN));
        const double k = std::nearbyint(f0);
        for (int b = 0; b < 4; ++b) {
            std::vector<double> hz, amplitude;
            rig.runBlock([&](std::uint64_t t) {
                rig.pullAudio(module, SpectralToFreqAmp::FrequencyOut, t, hz);
                rig.pullAudio(module, SpectralToFreqAmp::AmplitudeOut, t, amplitude);
            });
            double re = 0.0, im = 0.0;
            for (int n = 0; n < kN; ++n) {
                const double w = static_cast<float>(0.5 + 0.5 * std::cos(3.141592653589793 * (n - kN / 2) / (kN / 2 + 1)));
                const double x = w * source.signal[static_cast<std::size_t>(b * kN + n)];
                re += x * std::cos(kTwoPi * k * n / kN);
                im -= x * std::sin(kTwoPi * k * n / kN);
            }
            const double magnitude = 2.0 / kN * std::hypot(re, im);
            EXPECT_NEAR(amplitude[0], magnitude, 1e-6 * magnitude) << b;
            // The first frame meets zero phases.
            if (b > 0)
                EXPECT_NEAR(hz[0], f0 * 44100.0 / kN, 3e-4 * 44100.0 / kN) << b;
        }
    }
}

} // namespace spectral_to_freq_amp_test
} // namespace kestro
