#include "modules/spectral/BinCurveResampling.h"

#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kestro {
namespace bin_curve_resampling_test {

BinCurveContext context(std::uint32_t rate, std::uint32_t fft) {
    return {.rate = rate, .rateExact = static_cast<double>(rate), .fftSize = fft,
            .bins = static_cast<std::int32_t>(fft / 2)};
}

// The curve saved with (rate, size) and one value per saved bin, loaded
// into the context; bins start at -1 so untouched ones show.
std::vector<double> load(std::uint32_t rate, std::uint32_t size, const std::vector<float>& values,
                         const BinCurveContext& into) {
    SavedBinCurve saved{values, rate, size};
    std::vector<double> p(static_cast<std::size_t>(into.bins), -1.0);
    resampleBinCurve(saved, into, p);
    return p;
}

std::vector<float> ramp(std::size_t n) {
    // Multiples of 1/16: every sum and mean below is exact in float.
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i % 64) / 16.0f;
    return v;
}

TEST(BinCurveResampling, SaveFormHasATrailingComma) {
    std::string text;
    for (double v : {0.0, 0.5, 1.0, 0.25})
        appendBinCurveValue(text, v);
    EXPECT_EQ(text, "0.0,0.500000,1.0,0.250000,");
}

TEST(BinCurveResampling, SameRateFollowsTheFFTSize) {
    const std::vector<float> v = ramp(256);
    // 512 -> 1024: each value on two bins, the second halfway to the next;
    // the last value is repeated.
    const auto up = load(44100, 512, v, context(44100, 1024));
    for (std::size_t i = 0; i < 256; ++i) {
        const double next = i + 1 < 256 ? v[i + 1] : v[i];
        ASSERT_EQ(up[2 * i], v[i]) << i;
        ASSERT_EQ(up[2 * i + 1], (v[i] + next) / 2) << i;
    }
    // 1024 -> 512: the mean of two saved bins.
    const std::vector<float> w = ramp(512);
    const auto down = load(44100, 1024, w, context(44100, 512));
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(down[i], (w[2 * i] + w[2 * i + 1]) / 2) << i;
    // The case: bin 20 at 0.25 saved at 1024 plays 0.125 on bin 10.
    std::vector<float> one(512, 0.0f);
    one[20] = 0.25f;
    EXPECT_EQ(load(44100, 1024, one, context(44100, 512))[10], 0.125);
}

TEST(BinCurveResampling, AnotherRateMovesBinsToTheirFrequency) {
    // Saved at 88200: bin 10 (1722.66 Hz) lands on bin 20 at 44100, with
    // bins 19 and 21 on the straight lines to the zero neighbours.
    std::vector<float> one(256, 0.0f);
    one[10] = 0.25f;
    const auto p = load(88200, 512, one, context(44100, 512));
    EXPECT_EQ(p[20], 0.25);
    EXPECT_EQ(p[19], 0.125);
    EXPECT_EQ(p[21], 0.125);
    EXPECT_EQ(p[18], 0.0);
    EXPECT_EQ(p[22], 0.0);
    // Saved at half the rate: bin i lands on trunc(i / 2); the later of
    // two saved bins wins.
    const std::vector<float> v = ramp(256);
    const auto half = load(22050, 512, v, context(44100, 512));
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(half[i / 2], v[i / 2 * 2 + 1]) << i;
    // Saved at 88200 with twice the FFT size (same bin width twice over):
    // pairs averaged and moved to bin 2i, the odd bins in between on lines.
    const std::vector<float> w = ramp(512);
    const auto both = load(88200, 1024, w, context(44100, 512));
    for (std::size_t i = 1; i < 64; ++i) {
        ASSERT_EQ(both[2 * i], (w[2 * i] + w[2 * i + 1]) / 2) << i;
        ASSERT_EQ(both[2 * i - 1], (both[2 * i - 2] + both[2 * i]) / 2) << i;
    }
    // Saved at 88200 with half the FFT size: each saved bin spans four
    // current bins, lines to the next saved bin.
    const std::vector<float> s = ramp(128);
    const auto span = load(88200, 256, s, context(44100, 512));
    for (std::size_t i = 0; i + 1 < 64; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            ASSERT_EQ(span[4 * i + j], s[i] + j * ((s[i + 1] - s[i]) / 4)) << i << " " << j;
}

// Attributes a layout or preset may hold: "FFTSize" 0 or odd divides by
// zero in the rules, a list shorter than the rules read, a rate that is
// no number. Each is the context's value (with a line), missing values 0.
TEST(BinCurveResampling, BadAttributesAreTheContexts) {
    struct Case {
        const char* size;
        const char* rate;
        std::uint32_t wantSize, wantRate;
        bool logs;
    };
    const Case cases[] = {
        {"1024", "44100", 1024, 44100, false}, {"0", "44100", 512, 44100, true},
        {"511", "44100", 512, 44100, true},    {"-512", "44100", 512, 44100, true},
        {"abc", "44100", 512, 44100, true},    {"512", "0", 512, 44100, true},
        {"512", "nan", 512, 44100, true},      {"512", "1e300", 512, 44100, true},
        {"512", "48000.5", 512, 48000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.rate);
        test::LogCapture log;
        std::map<std::string, std::string> attributes{
            {"valuesForBin", "0.5,"}, {"FFTSize", c.size}, {"SampleRate", c.rate}};
        SavedBinCurve saved;
        ASSERT_TRUE(readSavedBinCurve(attributes, context(44100, 512), saved));
        EXPECT_EQ(saved.fftSize, c.wantSize);
        EXPECT_EQ(saved.rate, c.wantRate);
        EXPECT_EQ(!log.entries().empty(), c.logs);
        // One value where the rules read hundreds: the rest read 0.
        const auto p = load(saved.rate, saved.fftSize, saved.values, context(saved.rate, 512));
        if (saved.fftSize == 512) {
            EXPECT_EQ(p[0], 0.5);
            EXPECT_EQ(p[255], 0.0);
        }
    }
}

TEST(BinCurveResampling, UnreadableValuesLogAndKeepTheirLeadingNumber) {
    test::LogCapture log;
    std::map<std::string, std::string> attributes{{"valuesForBin", "0.5,x,0.25abc,"}};
    SavedBinCurve saved;
    ASSERT_TRUE(readSavedBinCurve(attributes, context(44100, 512), saved));
    EXPECT_EQ(saved.values, (std::vector<float>{0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(saved.rate, 44100u);
    EXPECT_EQ(saved.fftSize, 512u);
    EXPECT_EQ(log.count("SpectralUsingGraph::internalLoad1"), 2u);
    EXPECT_FALSE(readSavedBinCurve({}, context(44100, 512), saved));
}

} // namespace bin_curve_resampling_test
} // namespace kestro
