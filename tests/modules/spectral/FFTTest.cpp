#include "modules/spectral/FFT.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kestro {
namespace fft_test {

using test::SignalSource;
using test::SpectralRig;

constexpr double kTwoPi = 6.283185307179586;

// FFT fed by a signal, planes pulled every block.
struct Analysis {
    Analysis(std::int32_t block, std::int32_t n, std::int32_t overlap, std::int32_t window, std::int32_t rate = 44100)
        : rig(block, n, overlap, rate), source(rig.add<SignalSource>()), fft(rig.add<FFT>()) {
        rig.link(source, 0, fft, FFT::SignalIn);
        fft.setParameter(fft.getParameter(FFT::WindowTypeId), static_cast<double>(window));
        fft.parameterChanged(FFT::WindowTypeId, nullptr);
    }
    // One block; the frames of both planes copied out.
    void run(std::vector<std::vector<float>>& magnitudes, std::vector<std::vector<float>>& frequencies) {
        rig.runBlock([&](std::uint64_t t) {
            auto f = rig.pullPlanes(fft, FFT::FrequencyOut, t);
            auto m = rig.pullPlanes(fft, FFT::MagnitudeOut, t);
            const std::uint32_t bins = rig.info().numBins;
            magnitudes.clear();
            frequencies.clear();
            for (std::size_t i = 0; i < f.size(); ++i) {
                frequencies.emplace_back(f[i], f[i] + bins);
                magnitudes.emplace_back(m[i], m[i] + bins);
            }
        });
    }
    SpectralRig rig;
    SignalSource& source;
    FFT& fft;
};

std::vector<double> cosine(double amplitude, double cyclesPerSample, std::size_t frames) {
    std::vector<double> x(frames);
    for (std::size_t n = 0; n < frames; ++n)
        x[n] = amplitude * std::cos(kTwoPi * cyclesPerSample * static_cast<double>(n));
    return x;
}

// A bin-centred cosine of amplitude A with the rectangular window reads A
// and k0 R / N from the second frame on (to float rounding: the planes are
// 32-bit; 1e-5 relative covers the transform's rounding over N points).
TEST(FFT, BinCentredCosineReadsItsAmplitudeAndFrequency) {
    struct Case {
        std::int32_t block, n, overlap, k0;
        double amplitude;
    };
    const Case cases[] = {{512, 512, 2, 10, 0.5}, {256, 1024, 4, 100, 0.25}, {512, 512, 1, 255, 1.0},
                          {128, 512, 8, 3, 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "B " << c.block << " N " << c.n << " O " << c.overlap << " k0 " << c.k0);
        Analysis a(c.block, c.n, c.overlap, RectangularWindow);
        a.source.signal = cosine(c.amplitude, static_cast<double>(c.k0) / c.n, 8 * c.n);
        const double hz = c.k0 * 44100.0 / c.n;
        std::vector<std::vector<float>> mags, freqs;
        std::int32_t frame = 0;
        const std::int32_t hop = c.n / c.overlap;
        for (std::int32_t b = 0; b < 8 * c.n / c.block; ++b) {
            a.run(mags, freqs);
            // A frame completes at the end of each block of B >= H, else every H/B blocks.
            if (c.block < hop && ((b + 1) * c.block) % hop != 0)
                continue;
            for (std::size_t i = 0; i < mags.size(); ++i, ++frame) {
                // The history is whole (N samples of the cosine) from frame O on.
                if (frame < c.overlap)
                    continue;
                EXPECT_NEAR(mags[i][c.k0], c.amplitude, 1e-5 * c.amplitude) << "frame " << frame;
                EXPECT_NEAR(freqs[i][c.k0], hz, 1e-5 * hz) << "frame " << frame;
            }
        }
        EXPECT_GT(frame, 2 * c.overlap);
    }
}

// A +1/-1 alternation is the Nyquist term, carried in bin 0's imaginary
// place: (2/N) |sum of w[n] x[n] (-1)^n| = (2/N) sum of w[n], from the window's
// formula (Hanning: 0.5 + 0.5 cos(pi (n - L) / (L + 1)), as floats).
TEST(FFT, NyquistAlternationLandsInBinZero) {
    const std::int32_t n = 256;
    for (std::int32_t window : {RectangularWindow, HanningWindow}) {
        SCOPED_TRACE(window);
        Analysis a(256, n, 1, window);
        a.source.signal.resize(4 * n);
        for (std::size_t i = 0; i < a.source.signal.size(); ++i)
            a.source.signal[i] = i % 2 == 0 ? 1.0 : -1.0;
        double sum = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const double w = window == RectangularWindow
                                 ? 1.0
                                 : static_cast<float>(0.5 + 0.5 * std::cos(3.141592653589793 * (i - n / 2) / (n / 2 + 1)));
            sum += w;  // x[i] (-1)^i is 1 throughout
        }
        const double want = 2.0 / n * std::fabs(sum);
        std::vector<std::vector<float>> mags, freqs;
        a.run(mags, freqs);
        EXPECT_NEAR(mags[0][0], want, 1e-6 * want);
        // Only the rectangular window leaves the other bins empty; this
        // Hanning does not quite reach 0 at its ends.
        for (std::int32_t k = 1; k < n / 2 && window == RectangularWindow; ++k)
            ASSERT_LT(mags[0][k], 1e-5 * want) << k;
    }
}

// Planes against numpy.fft frame by frame (spectral_reference.py planes).
// Magnitudes to 2e-6 of the frame's largest (32-bit planes, FFTs of
// different libraries agree to ~1e-13); frequencies where the bin holds
// at least 1e-4 of the largest magnitude (below that the bin's phase is
// set by rounding), to 2e-3 Hz plus 1e-6 relative (a float at 22 kHz
// is held to 1e-3 Hz).
TEST(FFT, PlanesMatchNumpyFrameByFrame) {
    struct Case {
        std::int32_t block, n, overlap, window;
    };
    const Case cases[] = {{512, 512, 2, HanningWindow}, {64, 256, 2, BlackmanWindow}, {256, 256, 8, HammingWindow},
                          {128, 512, 4, BartlettWindow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "B " << c.block << " N " << c.n << " O " << c.overlap << " w " << c.window);
        const std::size_t frames = static_cast<std::size_t>(6 * c.n);
        std::vector<double> x(frames);
        std::mt19937 random(static_cast<unsigned>(c.n + c.overlap));
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (double& v : x)
            v = static_cast<float>(uniform(random));
        Analysis a(c.block, c.n, c.overlap, c.window);
        a.source.signal = x;

        test::TempFolder dir;
        {
            std::ofstream in(dir / "in.f64", std::ios::binary);
            in.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
        }
        const std::string command = std::string(VORBEL_PYTHON3) + " '" +
                                    vorbel::test::besideTestProgram(VORBEL_SPECTRAL_REFERENCE) + "' planes " +
                                    std::to_string(c.n) + " " + std::to_string(c.overlap) + " " +
                                    std::to_string(c.window) + " 44100 '" + (dir / "in.f64") + "' '" +
                                    (dir / "out.f64") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream out(dir / "out.f64", std::ios::binary);
        const std::size_t m = static_cast<std::size_t>(c.n / 2);
        std::vector<double> wantMag(m), wantFreq(m);

        const std::int32_t hop = c.n / c.overlap;
        std::vector<std::vector<float>> mags, freqs;
        std::size_t checked = 0;
        for (std::int32_t b = 0; b < static_cast<std::int32_t>(frames) / c.block; ++b) {
            a.run(mags, freqs);
            if (c.block < hop && ((b + 1) * c.block) % hop != 0)
                continue;
            for (std::size_t i = 0; i < mags.size(); ++i) {
                out.read(reinterpret_cast<char*>(wantMag.data()), static_cast<std::streamsize>(m * sizeof(double)));
                out.read(reinterpret_cast<char*>(wantFreq.data()), static_cast<std::streamsize>(m * sizeof(double)));
                ASSERT_TRUE(out) << "reference ended at frame " << checked;
                double largest = 0;
                for (double v : wantMag)
                    largest = std::max(largest, v);
                for (std::size_t k = 0; k < m; ++k) {
                    ASSERT_NEAR(mags[i][k], wantMag[k], 2e-6 * largest) << "frame " << checked << " bin " << k;
                    if (wantMag[k] >= 1e-4 * largest) {
                        ASSERT_NEAR(freqs[i][k], wantFreq[k], 2e-3 + 1e-6 * std::fabs(wantFreq[k]))
                            << "frame " << checked << " bin " << k;
                    }
                }
                ++checked;
            }
        }
        EXPECT_EQ(checked, frames / static_cast<std::size_t>(hop));
    }
}

// Which blocks complete frames: a table of (B, N, O) against the blocks a
// frame ends in, the start at a multiple of N and the stop after a block in
// which the module was not processed.
TEST(FFT, FramesFollowTheAbsoluteSampleClock) {
    // N = 512, O = 2, B = 128: H = 256, a frame every second block.
    Analysis a(128, 512, 2, RectangularWindow);
    a.source.signal = cosine(1.0, 8.0 / 512, 64 * 512);
    std::vector<std::vector<float>> mags, freqs;
    auto frameChanged = [&](std::vector<float>& last) {
        a.run(mags, freqs);
        const bool changed = mags[0] != last;
        last = mags[0];
        return changed;
    };
    std::vector<float> last(256, 0.0f);
    std::vector<int> changes;
    for (int b = 0; b < 8; ++b)
        changes.push_back(frameChanged(last));
    // Frames end at 256, 512, 768, 1024: blocks 1, 3, 5, 7.
    EXPECT_EQ(changes, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));

    // A block without processing stops the analysis at the next tick
    // (block 9); it resumes at the next multiple of N (time 1536, block 12)
    // and the first frame after that ends at 1792 (block 13).
    a.rig.skipBlock();  // block 8
    changes.clear();
    for (int b = 9; b < 20; ++b)
        changes.push_back(frameChanged(last));
    EXPECT_EQ(changes, (std::vector<int>{0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1}));
}

// After a clear the first frame measures its phases against 0; a restart
// after O frames keeps them, so the frequency reads true on every frame.
TEST(FFT, RestartAfterOFramesKeepsThePhases) {
    const std::int32_t n = 256;
    Analysis a(256, n, 2, RectangularWindow);
    // 10.5 bins: off-centre, so a lost phase would show as a wrong frequency.
    a.source.signal = cosine(1.0, 10.5 / n, 16 * n);
    std::vector<std::vector<float>> mags, freqs;
    const double hz = 10.5 * 44100.0 / n;
    for (int b = 0; b < 12; ++b) {
        a.run(mags, freqs);
        if (b < 2)
            continue;
        for (std::size_t i = 0; i < freqs.size(); ++i)
            EXPECT_NEAR(freqs[i][10], hz, 1e-3 * hz) << "block " << b << " frame " << i;
    }
}

// A stationary tone of f0 bins advances every bin's phase by 2 pi f0 H / N
// a hop; bins within O/2 of f0 (the deviations inside -pi .. pi) read
// f0 R / N, whichever side of f0 they lie. 3e-4 bins covers the leak of
// the tone's mirror image and the 32-bit planes (under 1e-4 bins for these
// windows and tones); a deviation taken a turn out reads O bins off.
TEST(FFT, EveryBinNearAToneReadsItsFrequency) {
    struct Case {
        std::int32_t n, overlap, window;
        double f0;                // bins
        std::int32_t low, high;   // the bins checked, within O/2 of f0
    };
    const Case cases[] = {
        {512, 1, HanningWindow, 20.7, 21, 21},    {512, 1, HanningWindow, 20.3, 20, 20},
        {512, 2, HanningWindow, 20.3, 20, 21},    {512, 2, HanningWindow, 40.7, 40, 41},
        {512, 4, HanningWindow, 20.3, 19, 22},    {1024, 8, BlackmanWindow, 100.6, 98, 103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "N " << c.n << " O " << c.overlap << " f0 " << c.f0);
        Analysis a(c.n, c.n, c.overlap, c.window);
        a.source.signal = cosine(0.5, c.f0 / c.n, 6 * static_cast<std::size_t>(c.n));
        const double hz = c.f0 * 44100.0 / c.n;
        std::vector<std::vector<float>> mags, freqs;
        for (int b = 0; b < 6; ++b) {
            a.run(mags, freqs);
            // Frames of block 0 meet the zeros before the tone or zero phases.
            for (std::size_t i = 0; i < freqs.size() && b > 0; ++i)
                for (std::int32_t k = c.low; k <= c.high; ++k)
                    EXPECT_NEAR(freqs[i][static_cast<std::size_t>(k)], hz, 3e-4 * 44100.0 / c.n)
                        << "block " << b << " frame " << i << " bin " << k;
        }
    }
}

// The set-up of the reset and cable tests: N 512, O 2, B 256 (H 256), a
// rectangular window on 4 cycles per frame; each block keeps bin 4 of its
// first frame.
struct Bin4Run {
    Bin4Run() : a(256, 512, 2, RectangularWindow) { a.source.signal = cosine(1.0, 4.0 / 512, 16 * 512); }
    void block() {
        a.run(mags, freqs);
        bin4.push_back(mags[0][4]);
    }
    Analysis a;
    std::vector<std::vector<float>> mags, freqs;
    std::vector<float> bin4;
};

// "Reset" clears at the next block and reads false again; the analysis
// restarts at the next multiple of N from a cleared history: a frame of
// which only the second half holds the cosine reads exactly half of it.
TEST(FFT, ResetClearsAtTheNextBlockAndReadsFalse) {
    Bin4Run r;
    for (int b = 0; b < 3; ++b)
        r.block();
    Parameter* reset = r.a.fft.getParameter(FFT::ResetId);
    r.a.fft.setParameter(reset, true);
    r.a.fft.parameterChanged(FFT::ResetId, reset);
    r.block();  // time 768: cleared, idle until 1024; the plane holds its frame
    bool value = true;
    reset->getValue(value);
    EXPECT_FALSE(value);
    r.block();  // time 1024: restarted, the frame ending at 1280 has half a history
    r.block();
    ASSERT_EQ(r.bin4.size(), 6u);
    const float want[] = {0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f};
    for (std::size_t b = 0; b < 6; ++b)
        EXPECT_NEAR(r.bin4[b], want[b], 1e-6) << "block " << b;
}

// A cable let go clears the analysis when it was the signal's, or the last
// of the two planes'; the analysis then restarts at the next multiple of N
// from a cleared history (the frame at 1024 reads half the cosine). A
// plane let go while the other is still wired changes nothing.
TEST(FFT, CableLetGoClearsWhenTheSignalOrBothPlanesAreGone) {
    struct Case {
        const char* name;
        int direction;
        std::uint32_t port;
        std::uint32_t otherPlaneCables;
        bool clears;
    };
    const Case cases[] = {
        {"signal", DirectionInput, FFT::SignalIn, 1, true},
        {"last frequency plane", DirectionOutput, FFT::FrequencyOut, 0, true},
        {"last magnitude plane", DirectionOutput, FFT::MagnitudeOut, 0, true},
        {"frequency plane, magnitudes wired", DirectionOutput, FFT::FrequencyOut, 1, false},
        {"magnitude plane, frequencies wired", DirectionOutput, FFT::MagnitudeOut, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bin4Run r;
        for (int b = 0; b < 3; ++b)
            r.block();
        std::vector<ChannelInfo>& outputs = r.a.fft.getChannels(DirectionOutput);
        if (c.direction == DirectionOutput)
            outputs[c.port == FFT::FrequencyOut ? FFT::MagnitudeOut : FFT::FrequencyOut].connectionCount =
                c.otherPlaneCables;
        r.a.fft.connectionStateChanged(c.direction, c.port, 1);
        for (int b = 0; b < 3; ++b)
            r.block();
        ASSERT_EQ(r.bin4.size(), 6u);
        const float cleared[] = {0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f};
        const float kept[] = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        for (std::size_t b = 0; b < 6; ++b)
            EXPECT_NEAR(r.bin4[b], c.clears ? cleared[b] : kept[b], 1e-6) << "block " << b;
    }
}

// With the overlap held to the FFT size (N = 32, O asked 128), a frame
// completes every sample and the history never runs past its end.
TEST(FFT, OverlapAboveTheFFTSizeStillCompletesFrames) {
    Analysis a(32, 32, 128, RectangularWindow);
    ASSERT_EQ(a.rig.info().fftOverlap, 32u);
    a.source.signal = cosine(1.0, 4.0 / 32, 32 * 8);
    std::vector<std::vector<float>> mags, freqs;
    for (int b = 0; b < 4; ++b)
        a.run(mags, freqs);
    ASSERT_EQ(mags.size(), 32u);
    for (const auto& m : mags)
        EXPECT_NEAR(m[4], 1.0f, 1e-5);
}

TEST(FFT, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP();
    Analysis a(256, 1024, 4, HanningWindow);
    a.source.signal = cosine(1.0, 0.01, 8 * 1024);
    std::vector<std::vector<float>> mags, freqs;
    a.run(mags, freqs);
    std::vector<float*> planes(static_cast<std::size_t>(a.rig.info().framesPerBuffer));
    test::AllocationCounter counter;
    for (int b = 0; b < 16; ++b)
        a.rig.runBlock([&](std::uint64_t t) {
            ChannelInfo& port = a.fft.getChannels(DirectionOutput)[FFT::FrequencyOut];
            a.fft.getFrequencyOutput(&port, t, planes.data());
        });
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace fft_test
} // namespace kestro
