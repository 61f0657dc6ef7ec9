#include "modules/audiofile/AudioRegionStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestro {
namespace audio_region_streamer_test {

// A row as the media pool stores it: the last two frames before frame 0,
// the first 39 frames after the last one.
struct Row {
    explicit Row(const std::vector<double>& frames) {
        const std::size_t n = frames.size();
        data.push_back(frames[n - 2]);
        data.push_back(frames[n - 1]);
        for (const double v : frames)
            data.push_back(static_cast<Sample>(v));
        for (std::size_t k = 0; k < 39; ++k)
            data.push_back(static_cast<Sample>(frames[k % n]));
    }
    const Sample* first() const { return data.data() + 2; }
    std::vector<Sample> data;
};

AudioRegion region(const Row* row, double length, double firstFrame, double lastFrame, std::int32_t mute = 0) {
    AudioRegion r;
    r.mute = mute;
    r.length = length;
    r.left = row != nullptr ? row->first() : nullptr;
    r.firstFrame = firstFrame;
    r.lastFrame = lastFrame;
    return r;
}

// The six interpolations on a ramp give the position back (truncation and
// rounding its integer parts); at the loop point the guard copies make them
// read the file as a periodic signal.
TEST(AudioRegionStreamerTest, InterpolationsOnARampAndAcrossTheLoopPoint) {
    std::vector<Sample> ramp(60);
    for (std::size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<Sample>(k);
    for (const double p : {2.0, 2.5, 7.25, 30.75}) {
        EXPECT_EQ(AudioRegionStreamer::interpolate(ramp.data(), p, 0), std::trunc(p));
        EXPECT_EQ(AudioRegionStreamer::interpolate(ramp.data(), p, 1), std::floor(p + 0.5));
        for (std::int32_t type = 2; type <= 5; ++type)
            EXPECT_NEAR(AudioRegionStreamer::interpolate(ramp.data(), p, type), p, 1e-5) << p << " type " << type;
    }
    EXPECT_EQ(AudioRegionStreamer::interpolate(ramp.data(), 2.5, 1), 3.0);
    EXPECT_EQ(AudioRegionStreamer::interpolate(ramp.data(), 2.5, 0), 2.0);

    const std::size_t n = 16;
    std::vector<double> file(n);
    for (std::size_t k = 0; k < n; ++k)
        file[k] = std::sin(2.0 * M_PI * 3.0 * k / n) + 0.25 * std::cos(2.0 * M_PI * k / n);
    const Row row(file);
    // Three periods in a row, read in the middle one: no guard involved.
    std::vector<Sample> periodic(3 * n);
    for (std::size_t k = 0; k < periodic.size(); ++k)
        periodic[k] = static_cast<Sample>(file[k % n]);
    auto at = [&](long k) { return file[static_cast<std::size_t>((k % long(n) + long(n)) % long(n))]; };
    for (const double t : {0.0, 0.3, 0.5, 0.9}) {
        for (const double p : {t, 1.0 + t, n - 1.0 + t, n - 2.0 + t}) {
            for (std::int32_t type = 0; type <= 5; ++type)
                EXPECT_NEAR(AudioRegionStreamer::interpolate(row.first(), p, type),
                            AudioRegionStreamer::interpolate(periodic.data() + n, p, type), 1e-6)
                    << p << " type " << type;
            // Closed forms: linear, and the Catmull-Rom cubic.
            const long i = static_cast<long>(p);
            const double f = p - i;
            EXPECT_NEAR(AudioRegionStreamer::interpolate(row.first(), p, 2), at(i) + (at(i + 1) - at(i)) * f, 1e-6);
            const double a = at(i - 1), b = at(i), c = at(i + 1), d = at(i + 2);
            const double cr = 0.5 * (2 * b + (c - a) * f + (2 * a - 5 * b + 4 * c - d) * f * f +
                                     (-a + 3 * b - 3 * c + d) * f * f * f);
            EXPECT_NEAR(AudioRegionStreamer::interpolate(row.first(), p, 4), cr, 1e-6) << p;
        }
    }
}

// A fresh read fades in as 1 - f^k, f = exp(-ln(1000) / 0.009 / rate) in
// single precision; a block that continues the region keeps decaying; a
// wrap fades out from 1 and fades in again at position 0.
TEST(AudioRegionStreamerTest, DeclickFadesAtStartsAndWraps) {
    const double rate = 48000.0;
    AudioRegionStreamer streamer(rate);
    const float f = static_cast<float>(std::exp(-std::log(1000.0) / 0.009 / rate));
    EXPECT_EQ(streamer.declickFactor(), f);
    EXPECT_NEAR(std::pow(double(f), 0.009 * rate), 0.001, 1e-5);

    const Row ones(std::vector<double>(1000, 1.0));
    const AudioRegion r = region(&ones, 4.0, 0.0, 1000.0);
    streamer.setRegions(&r, 1);
    std::vector<Sample> out(100, 7.0);
    // 1 quarter note over 100 frames: 250 file frames, 2.5 frames per frame.
    streamer.setPosition(out.data(), nullptr, 100, 1.0, 0.0);
    float g = 1.0f;
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_NEAR(out[k], 1.0f - g, 1e-6) << k;
        g *= f;
    }
    EXPECT_EQ(streamer.getReadPosition(), 0.0);
    streamer.setPosition(out.data(), nullptr, 100, 1.0, 1.0);
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_NEAR(out[k], 1.0f - g, 1e-6) << k;
        g *= f;
    }
    EXPECT_EQ(streamer.getReadPosition(), 250.0);
    // [3.5, 4.5): half a block fades out from 1, half fades in from 0.
    streamer.setPosition(out.data(), nullptr, 100, 1.0, 3.5);
    g = 1.0f;
    for (std::size_t k = 0; k < 50; ++k) {
        EXPECT_NEAR(out[k], g, 1e-6) << k;
        g *= f;
    }
    g = 1.0f;
    for (std::size_t k = 50; k < 100; ++k) {
        EXPECT_NEAR(out[k], 1.0f - g, 1e-6) << k;
        g *= f;
    }
    EXPECT_EQ(streamer.getReadPosition(), 0.0);
}

// Frame shares 2.4 and 1.6 of a 4-frame block become 2 and 2; a silent
// region writes zeros; a null right output stays untouched; mode 2 is silent.
TEST(AudioRegionStreamerTest, SharesSilenceAndNullOutputs) {
    const Row ones(std::vector<double>(100, 1.0));
    const AudioRegion regions[] = {region(&ones, 2.4, 0.0, 99.0), region(nullptr, 1.6, 0.0, 0.0, 2)};
    AudioRegionStreamer streamer(44100.0);
    streamer.setRegions(regions, 2);
    EXPECT_EQ(streamer.timelineLength(), 4.0);
    std::vector<Sample> left(4, 7.0);
    streamer.setPosition(left.data(), nullptr, 4, 4.0, 0.0);
    EXPECT_NE(left[0], 7.0);
    EXPECT_NE(left[1], 7.0);
    EXPECT_EQ(left[2], 0.0);
    EXPECT_EQ(left[3], 0.0);

    std::vector<Sample> right(4, 7.0);
    left.assign(4, 7.0);
    streamer.setMode(AudioRegionStreamer::Silent);
    streamer.setPosition(left.data(), right.data(), 4, 4.0, 0.0);
    EXPECT_EQ(left, std::vector<Sample>(4, 0.0));
    EXPECT_EQ(right, std::vector<Sample>(4, 0.0));
}

// Blocks the streamer cannot fill are silent, not what the buffer held:
// duration 0, and spans of more than 100 segments.
TEST(AudioRegionStreamerTest, UnfilledFramesAreSilent) {
    const Row ones(std::vector<double>(100, 1.0));
    std::vector<AudioRegion> tiny(200, region(&ones, 0.001, 0.0, 99.0));
    AudioRegionStreamer streamer(44100.0);
    streamer.setRegions(tiny.data(), tiny.size());
    std::vector<Sample> out(400, 7.0);
    streamer.setPosition(out.data(), nullptr, 400, 0.0, 0.0);
    EXPECT_EQ(out, std::vector<Sample>(400, 0.0));
    out.assign(400, 7.0);
    streamer.setPosition(out.data(), nullptr, 400, 0.2, 0.0);
    // 100 segments of 2 frames each, the rest silent.
    for (std::size_t k = 200; k < 400; ++k)
        ASSERT_EQ(out[k], 0.0) << k;
    for (std::size_t k = 0; k < 200; ++k)
        ASSERT_NE(out[k], 7.0) << k;
}

// Pitch shifts read as the parameter's range, NaN as no shift: at -inf
// cents (or a huge negative number) the factor was 0 and the heads stood
// still through every grain; at +inf, NaN or a huge number they read past
// the row or nowhere and the stretch fell silent.
TEST(AudioRegionStreamerTest, PitchShiftsBeyondTheRangeAreTheNearestEnd) {
    std::vector<double> file(48000);
    for (std::size_t k = 0; k < file.size(); ++k)
        file[k] = std::sin(0.013 * static_cast<double>(k)) * std::cos(0.0007 * static_cast<double>(k));
    const Row row(file);
    const AudioRegion loop = region(&row, 4.0, 0.0, 47999.0);
    auto render = [&](float cents) {
        AudioRegionStreamer streamer(48000.0);
        streamer.setMode(AudioRegionStreamer::OverlapAdd);
        streamer.setRegions(&loop, 1);
        streamer.setPitch(cents);
        // 40 blocks of 512 frames at 120 BPM: 512 / 24000 quarter notes each.
        const double duration = 512.0 / 24000.0;
        std::vector<Sample> out;
        std::vector<Sample> block(512);
        for (int k = 0; k < 40; ++k) {
            streamer.setPosition(block.data(), nullptr, 512, duration, k * duration);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    const struct {
        float cents;
        float nearest;
    } cases[] = {{-INFINITY, -1200.0f}, {-1e30f, -1200.0f}, {-2e5f, -1200.0f}, {INFINITY, 1200.0f},
                 {1e30f, 1200.0f},      {2e5f, 1200.0f},    {NAN, 0.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(render(c.cents), render(c.nearest)) << c.cents;
    // The ends and no shift differ, and each goes on to the last block.
    for (const float cents : {-1200.0f, 0.0f, 1200.0f}) {
        const std::vector<Sample> out = render(cents);
        double energy = 0.0;
        for (std::size_t k = out.size() - 512; k < out.size(); ++k) {
            ASSERT_TRUE(std::isfinite(out[k])) << cents << " " << k;
            energy += out[k] * out[k];
        }
        EXPECT_GT(energy, 10.0) << cents;
        if (cents != 0.0f) {
            EXPECT_NE(out, render(0.0f)) << cents;
        }
    }
}

} // namespace audio_region_streamer_test
} // namespace kestro
