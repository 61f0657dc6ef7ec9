#include "modules/audiofile/AudioFileLooper.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestro {
namespace audio_file_looper_test {

using media_test_tools::soxSamples;

class HostSource : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }
};

class AudioFileLooperTest : public media_test_tools::PoolFixture {
protected:
    std::vector<double> load(const std::string& name, const std::string& options, const std::string& effects) {
        const std::string path = sox(name, options, effects);
        EXPECT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        return soxSamples(path)[0];
    }
    static void set(AudioFileLooper& m, std::int32_t id, double v) {
        Parameter* p = m.getParameter(id);
        m.setParameter(p, v);
        m.parameterChanged(id, p);
    }
    static void choose(AudioFileLooper& m, const std::string& name) {
        Parameter* p = m.getParameter(AudioFileLooper::AudioFileId);
        m.setParameter(p, name);
        m.parameterChanged(AudioFileLooper::AudioFileId, p);
    }
};

// The spline modes clamp the position so their taps stay inside the file.
TEST_F(AudioFileLooperTest, InterpolationsOnARampWithClamps) {
    std::vector<Sample> row(2 + 50 + 39);
    for (std::size_t k = 0; k < row.size(); ++k)
        row[k] = static_cast<Sample>(static_cast<double>(k) - 2.0);
    const Sample* d = row.data() + 2;
    for (const double x : {2.0, 2.5, 7.25, 40.75}) {
        EXPECT_EQ(AudioFileLooper::read(d, x, 0), std::trunc(x));
        EXPECT_EQ(AudioFileLooper::read(d, x, 1), std::floor(x + 0.5));
        for (std::int32_t mode = 2; mode <= 5; ++mode)
            EXPECT_NEAR(AudioFileLooper::read(d, x, mode), x, 1e-6) << x << " mode " << mode;
    }
    for (const double x : {0.0, 0.4, 0.99}) {
        EXPECT_NEAR(AudioFileLooper::read(d, x, 3), 1.0, 1e-12);
        EXPECT_NEAR(AudioFileLooper::read(d, x, 4), 1.0, 1e-12);
    }
    EXPECT_NEAR(AudioFileLooper::read(d, 1.5, 5), 2.0, 1e-12);
    EXPECT_EQ(AudioFileLooper::read(d, 3.0, 6), 0.0);
}

// Free at speed 1 and the file's rate: the file, endlessly, with the first
// block ramping the gain from 0; a mono file feeds both outputs; speed -1
// plays backwards and jumps from below 0 to the last frame.
TEST_F(AudioFileLooperTest, LoopsTheFileFreely) {
    const std::vector<double> d = load("q.wav", "-r 48000 -c 1 -b 16", "synth 1000s whitenoise gain -6");
    ASSERT_EQ(d.size(), 1000u);
    AudioFileLooper m;
    test::ModuleHarness h(m, 64, 48000);
    set(m, AudioFileLooper::InterpolationId, 0);
    choose(m, "q.wav");
    const auto out = h.runBlocks(2560).samples;
    for (std::size_t t = 0; t < 64; ++t)
        ASSERT_NEAR(out[0][t], d[t] * t / 64.0, 1e-9) << t;
    for (std::size_t t = 64; t < 2560; ++t) {
        ASSERT_NEAR(out[0][t], d[t % 1000], 1e-9) << t;
        ASSERT_EQ(out[1][t], out[0][t]) << t;
    }
    // 2560 frames on: position 560. Backwards from there.
    set(m, AudioFileLooper::SpeedId, -1.0);
    const auto back = h.runBlocks(1280).samples;
    for (std::size_t t = 0; t < 1280; ++t) {
        const long expected = t <= 560 ? 560 - long(t) : 999 - (long(t) - 561);
        ASSERT_NEAR(back[0][t], d[static_cast<std::size_t>(expected)], 1e-9) << t;
    }
}

// An amplitude that is NaN or infinite holds the gain; a finite one set
// afterwards ramps from there over one block.
TEST_F(AudioFileLooperTest, ANonFiniteAmplitudeHoldsTheGain) {
    const std::vector<double> d = load("gain.wav", "-r 48000 -c 1 -b 16", "synth 1000s whitenoise gain -6");
    for (const double amplitude : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(amplitude);
        AudioFileLooper m;
        test::ModuleHarness h(m, 64, 48000);
        set(m, AudioFileLooper::InterpolationId, 0);
        choose(m, "gain.wav");
        h.runBlocks(64);
        set(m, AudioFileLooper::AmplitudeId, amplitude);
        const auto held = h.runBlocks(64).samples[0];
        set(m, AudioFileLooper::AmplitudeId, 0.5);
        const auto out = h.runBlocks(128).samples[0];
        for (std::size_t t = 0; t < 64; ++t) {
            ASSERT_NEAR(held[t], d[64 + t], 1e-9) << t;
            ASSERT_NEAR(out[t], d[128 + t] * (1.0 - 0.5 * static_cast<double>(t) / 64.0), 1e-9) << t;
            ASSERT_NEAR(out[64 + t], d[192 + t] * 0.5, 1e-9) << t;
        }
    }
}

// Following a 120 BPM host at 48 kHz a 96001-frame file moves one frame
// per sample and starts over at each bar start; stopped, it is silent and
// starts again from frame 0.
TEST_F(AudioFileLooperTest, SyncedRestartsAtBarStarts) {
    const std::vector<double> d = load("bar.wav", "-r 48000 -c 1 -b 16", "synth 96001s whitenoise gain -6");
    AudioFileLooper m;
    HostSource source;
    m.setSyncSource(&source);
    source.addListener(&m);
    SyncInfo& info = source.getSourceSyncInfo();
    info.tempo = 120.0;
    info.playing = true;
    info.barStartsInBlock = false;
    source.connectListeners();
    test::ModuleHarness h(m, 256, 48000);
    set(m, AudioFileLooper::InterpolationId, 2);
    choose(m, "bar.wav");
    h.runBlocks(256);
    auto out = h.runBlocks(256).samples;
    for (std::size_t t = 0; t < 256; ++t)
        ASSERT_NEAR(out[0][t], d[256 + t], 1e-9) << t;
    info.barStartsInBlock = true;
    info.samplesToBarStart = 100;
    out = h.runBlocks(256).samples;
    for (std::size_t t = 0; t < 100; ++t)
        ASSERT_NEAR(out[0][t], d[512 + t], 1e-9) << t;
    for (std::size_t t = 100; t < 256; ++t)
        ASSERT_NEAR(out[0][t], d[t - 100], 1e-9) << t;
    // 60 BPM: half a frame per sample.
    info.barStartsInBlock = false;
    info.tempo = 60.0;
    out = h.runBlocks(256).samples;
    for (std::size_t t = 0; t < 256; ++t) {
        const double x = 156.0 + 0.5 * t;
        const auto i = static_cast<std::size_t>(x);
        ASSERT_NEAR(out[0][t], d[i] + (d[i + 1] - d[i]) * (x - i), 1e-9) << t;
    }
    info.playing = false;
    out = h.runBlocks(256).samples;
    for (const double v : out[0])
        ASSERT_EQ(v, 0.0);
    info.playing = true;
    info.tempo = 120.0;
    out = h.runBlocks(256).samples;
    for (std::size_t t = 0; t < 256; ++t)
        ASSERT_NEAR(out[0][t], d[t], 1e-9) << t;
    source.disconnectListeners();
    m.setSyncSource(nullptr);
}

// A speed that is no number plays as an end of the range or the default
// (NaN as 1, +inf as 2, -inf as -2) instead of holding one frame of the
// 1000-frame loop for as long as it stays.
TEST_F(AudioFileLooperTest, ANonFiniteSpeedPlaysAsTheNearestSetting) {
    const std::vector<double> d = load("speed.wav", "-r 48000 -c 1 -b 16", "synth 1000s whitenoise gain -6");
    const struct {
        double speed;
        std::size_t (*frame)(std::size_t t);
    } cases[] = {
        {std::nan(""), [](std::size_t t) { return t % 1000; }},
        {HUGE_VAL, [](std::size_t t) { return 2 * (t % 500); }},
        // Back from frame 0 the loop jumps to its last frame, 999.
        {-HUGE_VAL, [](std::size_t t) { return t == 0 ? 0 : 999 - 2 * ((t - 1) % 500); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        AudioFileLooper m;
        test::ModuleHarness h(m, 64, 48000);
        set(m, AudioFileLooper::InterpolationId, 0);
        set(m, AudioFileLooper::SpeedId, c.speed);
        choose(m, "speed.wav");
        const auto out = h.runBlocks(2560).samples[0];
        for (std::size_t t = 64; t < 2560; ++t)
            ASSERT_NEAR(out[t], d[c.frame(t)], 1e-9) << t;
    }
}

// A one-frame file makes no loop: silence, not reads off the row.
TEST_F(AudioFileLooperTest, OneFrameFileIsNoFile) {
    const std::string path = sox("one.wav", "-r 48000 -c 1 -b 16", "synth 1s sine 100");
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    const KxAudioFile* file = pool().findAudio(path);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->getNumFrames(), 1u);
    AudioFileLooper m;
    test::ModuleHarness h(m, 64, 48000);
    choose(m, "one.wav");
    const auto out = h.runBlocks(128).samples;
    for (const auto& channel : out)
        for (const double v : channel)
            ASSERT_EQ(v, 0.0);
}

} // namespace audio_file_looper_test
} // namespace kestro
