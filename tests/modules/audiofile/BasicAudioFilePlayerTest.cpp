#include "modules/audiofile/BasicAudioFilePlayer.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/PoolCopyWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace basic_audio_file_player_test {

using media_test_tools::soxSamples;

class BasicAudioFilePlayerTest : public media_test_tools::PoolFixture {
protected:
    std::string load(const std::string& name, const std::string& effects, std::vector<double>& left) {
        const std::string path = sox(name, "-r 48000 -c 2 -b 16", effects);
        EXPECT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        left = soxSamples(path)[0];
        return path;
    }
};

// A ramp y(k) = k: every interpolation but truncation and rounding gives the
// position back; those two give trunc(P) and floor(P + 0.5).
TEST_F(BasicAudioFilePlayerTest, SixInterpolationsOnARamp) {
    std::vector<Sample> row(2 + 100 + 39);
    for (std::size_t k = 0; k < row.size(); ++k)
        row[k] = static_cast<Sample>(static_cast<double>(k) - 2.0);
    const Sample* y = row.data() + 2;
    for (const double p : {2.0, 5.0, 5.5, 17.25, 40.75, 97.0}) {
        EXPECT_EQ(BasicAudioFilePlayer::read(y, p, 0, 100), std::trunc(p)) << p;
        EXPECT_EQ(BasicAudioFilePlayer::read(y, p, 1, 100), std::floor(p + 0.5)) << p;
        for (std::int32_t mode = 2; mode <= 5; ++mode)
            EXPECT_NEAR(BasicAudioFilePlayer::read(y, p, mode, 100), p, 1e-6) << p << " mode " << mode;
    }
    // Clamped into the file; NaN reads frame 0; an unknown mode gives 0.
    EXPECT_EQ(BasicAudioFilePlayer::read(y, -3.0, 0, 100), 0.0);
    EXPECT_EQ(BasicAudioFilePlayer::read(y, 250.0, 0, 100), 99.0);
    EXPECT_EQ(BasicAudioFilePlayer::read(y, std::numeric_limits<double>::quiet_NaN(), 2, 100), 0.0);
    EXPECT_EQ(BasicAudioFilePlayer::read(y, 5.0, 6, 100), 0.0);
}

// Player 2 with index 0 plays the pool's first file from the first block,
// linearly between the last frame and the end towards frame 0 (the guard copies);
// an index without a file is silent and reports the engine's rate.
TEST_F(BasicAudioFilePlayerTest, PlayerTwoReadsThePoolByIndex) {
    std::vector<double> left;
    load("a.wav", "synth 500s whitenoise gain -6", left);
    struct Case {
        double index, position;
        double expected, frames, rate;
    };
    const Case cases[] = {
        {0, 10.0, 0, 500, 48000}, {0, 499.5, 0, 500, 48000}, {-1, 10.0, 0, 0, 44100}, {1, 10.0, 0, 0, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        BasicAudioFilePlayer player(1, 2);
        test::ModuleHarness harness(player, 64, 44100);
        Parameter* mode = player.getParameter(BasicAudioFilePlayer::InterpolationId);
        player.setParameter(mode, 2.0);
        player.parameterChanged(BasicAudioFilePlayer::InterpolationId, mode);
        harness.setConstantInput(0, c.index, 64);
        harness.setConstantInput(1, 1.0, 64);
        harness.setConstantInput(2, 1.0, 64);
        harness.setConstantInput(3, c.position, 64);
        harness.setConstantInput(4, 0.5, 64);
        const auto out = harness.runBlocks(64).samples;
        double want = 0.0;
        if (c.index == 0)
            want = c.position == 10.0 ? left[10] : 0.5 * (left[499] + left[0]);
        EXPECT_NEAR(out[0][5], 0.5 * want, 1e-9);
        EXPECT_EQ(out[2][5], c.frames);
        EXPECT_EQ(out[3][5], c.rate);
    }
}

TEST_F(BasicAudioFilePlayerTest, GateAndTrigger) {
    std::vector<double> left;
    load("g.wav", "synth 100s dcshift 0.5 vol 0", left);
    // gate, trigger per sample, and whether it sounds
    const std::vector<double> gate = {1, 1, 1, 0.5, 1, -1, -1, 1, 1, 1};
    const std::vector<double> trig = {0, 2, 1.5, 0, 0, 0, 0.9, 0, 0, 1};
    const std::vector<bool> sounds = {false, false, true, false, false, false, false, false, false, true};
    BasicAudioFilePlayer player(1, 2);
    test::ModuleHarness harness(player, 16, 48000);
    harness.setConstantInput(0, 0, 16);
    harness.setInput(1, trig);
    harness.setInput(2, gate);
    harness.setConstantInput(3, 3, 16);
    harness.setConstantInput(4, 1, 16);
    const auto out = harness.runBlocks(16).samples;
    for (std::size_t s = 0; s < gate.size(); ++s)
        EXPECT_EQ(out[0][s] != 0.0, sounds[s]) << s;
}

// Player 1: the file its parameter names; "None" silences it and changes
// the info outputs at once.
TEST_F(BasicAudioFilePlayerTest, PlayerOneFollowsItsParameter) {
    std::vector<double> left;
    const std::string path = load("one.wav", "synth 300s whitenoise gain -6", left);
    BasicAudioFilePlayer player(0, 4);
    test::ModuleHarness harness(player, 32, 48000);
    harness.setConstantInput(0, 1, 128);
    harness.setConstantInput(1, 1, 128);
    harness.setConstantInput(2, 7, 128);
    harness.setConstantInput(3, 1, 128);
    Parameter* file = player.getParameter(BasicAudioFilePlayer::AudioFileId);
    ASSERT_EQ(file->getChoices().size(), 2u);
    player.setParameter(file, std::string("one.wav"));
    player.parameterChanged(BasicAudioFilePlayer::AudioFileId, file);
    EXPECT_EQ(pool().refCount(path), 1);
    const auto out = harness.runBlocks(32).samples;
    EXPECT_NEAR(out[0][3], left[7], 1e-9);
    EXPECT_EQ(out[2][3], 0.0);  // a stereo file feeds outputs 0 and 1 only
    EXPECT_EQ(out[4][3], 300.0);
    player.setParameter(file, std::string(BasicAudioFilePlayer::kNone));
    player.parameterChanged(BasicAudioFilePlayer::AudioFileId, file);
    const auto silent = harness.runBlocks(32).samples;
    EXPECT_EQ(silent[0][3], 0.0);
    EXPECT_EQ(silent[4][3], 0.0);
    EXPECT_EQ(silent[5][3], 48000.0);
}

// Player 1's file chosen and cleared from the editor while blocks run: the
// info outputs of every sample are the frames and rate of one file, the
// one it plays (500 frames at 44.1 kHz), or none with the engine's rate.
TEST_F(BasicAudioFilePlayerTest, InfoOutputsOfEverySampleComeFromOneFile) {
    EXPECT_EQ(pool().internalizeIEEE(sox("r.wav", "-r 44100 -c 1 -b 16", "synth 500s sine 100")),
              MediaPool::kLoaded);
    constexpr int kBlocks = 20000;
    BasicAudioFilePlayer player(0, 2);
    test::ModuleHarness harness(player, 64, 48000);
    Parameter* file = player.getParameter(BasicAudioFilePlayer::AudioFileId);
    ASSERT_EQ(file->getChoices().size(), 2u);
    std::atomic<bool> done{false};
    int mixed = 0;
    std::thread render([&] {
        for (int k = 0; k < kBlocks; ++k) {
            const auto out = harness.runBlocks(64).samples;
            for (std::size_t s = 0; s < out[2].size(); ++s) {
                const double frames = out[2][s], rate = out[3][s];
                if (!((frames == 500.0 && rate == 44100.0) || (frames == 0.0 && rate == 48000.0)))
                    ++mixed;
            }
        }
        done.store(true);
    });
    for (int k = 0; !done.load(); ++k) {
        player.setParameter(file, std::string(k % 2 ? BasicAudioFilePlayer::kNone : "r.wav"));
        player.parameterChanged(BasicAudioFilePlayer::AudioFileId, file);
    }
    render.join();
    EXPECT_EQ(mixed, 0);
}

// A file written again and again while player 1 plays it, as a recorder
// saving over a take that is played does: the player moves on to each new
// copy, and the copies it has left are freed as it goes (all but the one
// its blocks let go last), not kept for as long as it holds the path.
TEST_F(BasicAudioFilePlayerTest, CopiesOfAFileWrittenAgainWhilePlayedGoAsThePlayerMovesOn) {
    const auto write = [&](int n) {
        return sox("take.wav", "-r 48000 -c 1 -b 16", "synth " + std::to_string(100 + n) + "s sine 100");
    };
    const std::string path = write(0);
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    BasicAudioFilePlayer player(0, 2);
    test::ModuleHarness harness(player, 32, 48000);
    Parameter* file = player.getParameter(BasicAudioFilePlayer::AudioFileId);
    player.setParameter(file, std::string("take.wav"));
    player.parameterChanged(BasicAudioFilePlayer::AudioFileId, file);
    // The frame count the player reports at the end of two blocks.
    const auto playedFrames = [&] {
        for (std::uint32_t input = 0; input < 4; ++input)
            harness.setConstantInput(input, input == 2 ? 7 : 1, 64);
        return harness.runBlocks(64).samples[2][63];
    };
    test::PoolCopyWatch copies;
    const auto watch = [&] {
        const KxAudioFile* copy = pool().findAudio(path);
        ASSERT_NE(copy, nullptr);
        copies.watch(*copy);
    };
    watch();
    EXPECT_EQ(playedFrames(), 100.0);

    constexpr int kSaves = 6;
    for (int n = 1; n <= kSaves; ++n) {
        write(n);
        ASSERT_EQ(pool().reloadWritten(path), MediaPool::kLoaded);
        watch();
        EXPECT_EQ(playedFrames(), 100.0 + n) << n;
        pool().reclaim();
    }
    // All but the two the player may still read.
    std::vector<bool> expected(kSaves + 1, true);
    expected[kSaves - 1] = expected[kSaves] = false;
    EXPECT_EQ(copies.gone(), expected);
}

} // namespace basic_audio_file_player_test
} // namespace kestro
