#include "modules/audiofile/LooperTimeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace looper_timeline_test {

struct Expected {
    bool silent;
    double length, first, last;
};

void expectLayout(const FileLoopInfo& s, const LooperTimeline::Host& host, const std::vector<Expected>& want,
                  double total) {
    const Sample row[4] = {};
    std::vector<AudioRegion> regions(AudioRegionStreamer::kMaxRegions);
    const std::size_t n = LooperTimeline::build(s, host, {row, nullptr, 1.0}, 48000.0, regions.data());
    ASSERT_EQ(n, want.size());
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(regions[k].mute != 0, want[k].silent);
        EXPECT_NEAR(regions[k].length, want[k].length, 1e-9);
        if (!want[k].silent) {
            EXPECT_NEAR(regions[k].firstFrame, want[k].first, 1e-6);
            EXPECT_NEAR(regions[k].lastFrame, want[k].last, 1e-6);
            EXPECT_EQ(regions[k].left, row);
        }
        sum += regions[k].length;
    }
    EXPECT_NEAR(sum, total, 1e-9);
    AudioRegionStreamer streamer(48000.0);
    streamer.setRegions(regions.data(), n);
    EXPECT_NEAR(streamer.timelineLength(), total, 1e-9);
}

FileLoopInfo settings(double beats, std::int32_t out, std::int32_t meter = 1) {
    FileLoopInfo s;
    s.beats = beats;
    s.outFrame = out;
    s.meterAdaptation = meter;
    return s;
}

// A 6.5-bar file in 4/4 under a 4/4 host: seven bars of 20000 frames, the
// last two quarter notes long, then two quarter notes of silence: 28.
TEST(LooperTimelineTest, SixAndAHalfBarsUnderFourFour) {
    std::vector<Expected> want;
    for (int k = 0; k < 6; ++k)
        want.push_back({false, 4.0, k * 20000.0, (k + 1) * 20000.0});
    want.push_back({false, 2.0, 120000.0, 130000.0});
    want.push_back({true, 2.0, 0, 0});
    expectLayout(settings(26.0, 130000), {true, 4, 4, 120.0}, want, 28.0);
}

// Host bars shorter than the file's cut each bar; longer ones pad it.
TEST(LooperTimelineTest, BarsCutOrPaddedToTheHostBar) {
    // 3/4 host: three quarter notes of each 4/4 file bar, the next bar one file bar on.
    expectLayout(settings(8.0, 96000), {true, 3, 4, 120.0},
                 {{false, 3.0, 0.0, 36000.0}, {false, 3.0, 48000.0, 84000.0}}, 6.0);
    // 5/4 host: every bar followed by a quarter note of silence.
    expectLayout(settings(8.0, 96000), {true, 5, 4, 120.0},
                 {{false, 4.0, 0.0, 48000.0}, {true, 1.0, 0, 0}, {false, 4.0, 48000.0, 96000.0}, {true, 1.0, 0, 0}},
                 10.0);
    // A half bar under 3/4: its two quarter notes, then one of silence.
    expectLayout(settings(6.0, 72000), {true, 3, 4, 120.0},
                 {{false, 3.0, 0.0, 36000.0}, {false, 2.0, 48000.0, 72000.0}, {true, 1.0, 0, 0}}, 6.0);
}

// Unsynced, or without meter adaptation: one region of beats x 4 / den.
TEST(LooperTimelineTest, OneRegionWhenFreeOrUnadapted) {
    FileLoopInfo s = settings(8.0, 44099);
    s.inFrame = 10;
    expectLayout(s, {false, 3, 4, 120.0}, {{false, 8.0, 10.0, 44099.0}}, 8.0);
    s.meterAdaptation = 0;
    s.denominator = 8;
    expectLayout(s, {true, 3, 4, 120.0}, {{false, 4.0, 10.0, 44099.0}}, 4.0);
}

// Settings that would divide by zero or give no loop build nothing.
TEST(LooperTimelineTest, UnusableSettingsBuildNothing) {
    std::vector<AudioRegion> regions(AudioRegionStreamer::kMaxRegions);
    for (const auto& [num, den, beats, in, out] :
         std::vector<std::tuple<int, int, double, int, int>>{{0, 4, 4, 0, 10}, {4, 0, 4, 0, 10}, {4, 4, 0, 0, 10},
                                                            {4, 4, 4, 10, 10}}) {
        FileLoopInfo s = settings(beats, out);
        s.numerator = num;
        s.denominator = den;
        s.inFrame = in;
        EXPECT_EQ(LooperTimeline::build(s, {true, 4, 4, 120.0}, {}, 48000.0, regions.data()), 0u);
    }
    // 256 bars, each padded, fill the storage exactly.
    EXPECT_EQ(LooperTimeline::build(settings(256.0 * 4, 1000000), {true, 5, 4, 120.0}, {}, 48000.0, regions.data()),
              512u);
}

} // namespace looper_timeline_test
} // namespace kestro
