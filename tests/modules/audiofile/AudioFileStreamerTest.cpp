#include "modules/audiofile/AudioFileReaders.h"
#include "modules/audiofile/AudioFileStreamer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/Streamer.h"
#include "engine/osc/OSCCallback.h"
#include "engine/parameters/Parameter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestro {
namespace audio_file_streamer_test {

using media_test_tools::soxSamples;

class AudioFileStreamerTest : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        Streamer::instance();
    }
    void TearDown() override {
        if (Streamer* streamer = Streamer::get()) {
            EXPECT_TRUE(streamer->die(10000));
            Streamer::forgetInstance();
        }
        PoolFixture::TearDown();
    }
    static void set(AudioFileStreamer& player, std::int32_t id, bool on) {
        Parameter* p = player.getParameter(id);
        player.setParameter(p, on);
        player.parameterChanged(id, p);
    }
    static bool value(AudioFileStreamer& player, std::int32_t id) {
        bool v = false;
        player.getParameter(id)->getValue(v);
        return v;
    }
};

TEST_F(AudioFileStreamerTest, PlainSixteenBitReaderWritesEveryFrame) {
    const std::int16_t samples[7] = {100, -200, 300, -32768, 32767, 5, -7};
    for (std::uint32_t count = 1; count <= 7; ++count) {
        std::vector<Sample> out(8, Sample(9));
        audiofile::readPlain16(samples, out.data(), count, 0);
        for (std::uint32_t k = 0; k < count; ++k)
            EXPECT_EQ(out[k], static_cast<Sample>(samples[k] / 32768.0)) << count << " " << k;
        EXPECT_EQ(out[count], Sample(9));
    }
}

// A block of one frame (a one-sample adapter) still plays a 16-bit file.
TEST_F(AudioFileStreamerTest, OneFrameBlocksPlayTheFile) {
    const std::string path = sox("one.wav", "-r 44100 -c 1 -b 16", "synth 300s whitenoise gain -6");
    const auto want = soxSamples(path);
    AudioFileStreamer player(1);
    test::ModuleHarness harness(player, 1, 44100);
    harness.dspInfo().offline.store(1);
    ASSERT_TRUE(player.openFile(path));
    set(player, AudioFileStreamer::PlayId, true);
    const auto got = harness.runBlocks(200).samples[0];
    for (std::size_t k = 0; k < 200; ++k)
        ASSERT_NEAR(got[k], want[0][k], 1e-9) << k;
}

// Speeds below 0.1, NaN among them, play at 0.1: a block read at the
// ratio 0.1f by the 4-point Hermite polynomial, then the file's frames again
// from where it got once the speed is back to 1.
TEST_F(AudioFileStreamerTest, SpeedsBelowTheSlowestPlayAtTheSlowest) {
    const std::string path = sox("slow.wav", "-r 48000 -c 1 -b 16", "synth 100000s whitenoise gain -6");
    const auto want = soxSamples(path)[0];
    const auto hermite = [&want](double x) {
        const auto i = static_cast<std::size_t>(x);
        const double f = x - static_cast<double>(i);
        const double a = want[i - 1], b = want[i], c = want[i + 1], d = want[i + 2];
        const double c3 = 0.5 * (d - a) + 1.5 * (b - c), c2 = a - 2.5 * b + 2.0 * c - 0.5 * d, c1 = 0.5 * (c - a);
        return ((c3 * f + c2) * f + c1) * f + b;
    };
    const double slowest = static_cast<double>(0.1f);
    for (const double speed : {std::nan(""), 0.0, -1.0, -HUGE_VAL}) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::to_string(speed) + (loop ? " looped" : ""));
            AudioFileStreamer player(1);
            test::ModuleHarness harness(player, 64, 48000);
            harness.dspInfo().offline.store(1);
            ASSERT_TRUE(player.openFile(path));
            set(player, AudioFileStreamer::LoopModeId, loop);
            set(player, AudioFileStreamer::PlayId, true);
            harness.runBlocks(640);
            Parameter* p = player.getParameter(AudioFileStreamer::SpeedId);
            player.setParameter(p, speed);
            player.parameterChanged(AudioFileStreamer::SpeedId, p);
            const auto slow = harness.runBlocks(64).samples[0];
            for (std::size_t k = 0; k < 64; ++k)
                ASSERT_NEAR(slow[k], hermite(640.0 + slowest * static_cast<double>(k)), 1e-5) << k;
            player.setParameter(p, 1.0);
            player.parameterChanged(AudioFileStreamer::SpeedId, p);
            // 640 + 64 x 0.1f is 646.4000..., read from frame 646.
            const auto got = harness.runBlocks(128).samples[0];
            for (std::size_t k = 0; k < 128; ++k)
                ASSERT_NEAR(got[k], want[646 + k], 1e-9) << k;
        }
    }
}

TEST_F(AudioFileStreamerTest, SeeksAreBoundedToTheFile) {
    const std::string path = sox("seek.wav", "-r 48000 -c 1 -b 16", "synth 1000s whitenoise gain -6");
    const auto want = soxSamples(path)[0];
    ASSERT_EQ(want.size(), 1000u);
    struct Case {
        std::int64_t target;
        bool loop;
        std::vector<double> expected; // the first frames of the next block
    };
    const Case cases[] = {
        {-100, false, {want[0], want[1], want[2]}},
        {-1, true, {want[0], want[1], want[2]}},
        {std::int64_t(1) << 62, true, {want[999], want[0], want[1]}},
        {999, true, {want[999], want[0], want[1]}},
        {500, false, {want[500], want[501], want[502]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        AudioFileStreamer player(1);
        test::ModuleHarness harness(player, 64, 48000);
        harness.dspInfo().offline.store(1);
        ASSERT_TRUE(player.openFile(path));
        set(player, AudioFileStreamer::LoopModeId, c.loop);
        set(player, AudioFileStreamer::PlayId, true);
        player.seek(c.target);
        const auto got = harness.runBlocks(64).samples[0];
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-9) << k;
    }
}

TEST_F(AudioFileStreamerTest, OSCSeeksTakeIntegersAndTruncatedFloats) {
    const std::string path = sox("osc.wav", "-r 48000 -c 1 -b 16", "synth 5000s whitenoise gain -6");
    const auto want = soxSamples(path)[0];
    struct Case {
        OSCArgument argument;
        std::size_t frame;
    };
    OSCArgument integer;
    integer.intValue = 1234;
    OSCArgument real;
    real.type = OSCArgument::Float;
    real.floatValue = 1000.7f;
    OSCArgument negative;
    negative.intValue = -5;
    OSCArgument text;
    text.type = OSCArgument::String;
    text.stringValue = "99";
    const Case cases[] = {{integer, 1234}, {real, 1000}, {negative, 0}, {text, 0}};
    for (const Case& c : cases) {
        AudioFileStreamer player(1);
        test::ModuleHarness harness(player, 64, 48000);
        harness.dspInfo().offline.store(1);
        ASSERT_TRUE(player.openFile(path));
        set(player, AudioFileStreamer::PlayId, true);
        player.handleOSCMessage("/Player/audiofile_seek", {c.argument});
        const auto got = harness.runBlocks(64).samples[0];
        EXPECT_NEAR(got[0], want[c.frame], 1e-9) << c.frame;
    }
}

TEST_F(AudioFileStreamerTest, NoFileMeansNoPlayAndAKeptPath) {
    AudioFileStreamer player(2);
    test::ModuleHarness harness(player, 64, 48000);
    set(player, AudioFileStreamer::PlayId, true);
    EXPECT_FALSE(value(player, AudioFileStreamer::PlayId));
    EXPECT_FALSE(player.isPlaying());

    const std::string missing = folder_ / "missing.wav";
    player.setParameter(player.getParameter(AudioFileStreamer::AudioFileId), missing);
    EXPECT_FALSE(player.openFile(missing));
    EXPECT_EQ(player.getParameter(AudioFileStreamer::AudioFileId)->getStringValue(), missing);
    double frames = -1;
    player.getParameter(AudioFileStreamer::FrameCountId)->getValue(frames);
    EXPECT_EQ(frames, 0.0);
    const auto got = harness.runBlocks(64).samples;
    for (const auto& output : got)
        for (double v : output)
            ASSERT_EQ(v, 0.0);
}

// A layout names a file that is not there (another machine, a drive not
// mounted): the path is still what the layout writer saves, and once the
// file is in place an open of that path plays it. An empty path empties.
TEST_F(AudioFileStreamerTest, AMissingFileOfALayoutKeepsItsPathAndPlaysOnceBack) {
    enum class Reopen { BlockSizeChange, PathSetAgain };
    const Reopen cases[] = {Reopen::BlockSizeChange, Reopen::PathSetAgain};
    for (const Reopen reopen : cases) {
        SCOPED_TRACE(static_cast<int>(reopen));
        const std::string name = "away" + std::to_string(static_cast<int>(reopen)) + ".wav";
        const std::string missing = folder_ / name;
        AudioFileStreamer player(1);
        // As the layout reader does: the saved text, then the recall at init.
        ASSERT_TRUE(player.setParameter(AudioFileStreamer::AudioFileId, missing));
        test::ModuleHarness harness(player, 64, 48000);
        Parameter* file = player.getParameter(AudioFileStreamer::AudioFileId);
        ASSERT_TRUE(file->isSaveable());
        std::string saved;
        file->getValueAsString(saved);
        EXPECT_EQ(saved, missing);
        EXPECT_EQ(harness.context().countOf(ErrorMessage), 1u);
        set(player, AudioFileStreamer::PlayId, true);
        EXPECT_FALSE(player.isPlaying());
        const auto silent = harness.runBlocks(64).samples[0];
        for (double v : silent)
            ASSERT_EQ(v, 0.0);
        // Still away at a block-size change: the path stays, no second error.
        harness.changeContext(64, 48000);
        EXPECT_EQ(file->getStringValue(), missing);
        EXPECT_EQ(harness.context().countOf(ErrorMessage), 1u);

        const auto want = soxSamples(sox(name, "-r 48000 -c 1 -b 16", "synth 500s whitenoise gain -6"))[0];
        if (reopen == Reopen::BlockSizeChange) {
            harness.changeContext(32, 48000);
        } else {
            player.setParameter(file, missing);
            player.parameterChanged(AudioFileStreamer::AudioFileId, file);
            harness.runModuleCommands();
        }
        harness.dspInfo().offline.store(1);
        double frames = -1;
        player.getParameter(AudioFileStreamer::FrameCountId)->getValue(frames);
        EXPECT_EQ(frames, 500.0);
        set(player, AudioFileStreamer::PlayId, true);
        const auto got = harness.runBlocks(128).samples[0];
        for (std::size_t k = 0; k < 128; ++k)
            ASSERT_NEAR(got[k], want[k], 1e-9) << k;

        EXPECT_FALSE(player.openFile(""));
        EXPECT_EQ(file->getStringValue(), "");
    }
}

// The end without loop: whole groups of four frames, then silence, and
// "Play" off by the next block.
TEST_F(AudioFileStreamerTest, TheEndStopsPlay) {
    const std::string path = sox("end.wav", "-r 48000 -c 2 -b 16", "synth 203s whitenoise gain -6");
    const auto want = soxSamples(path);
    AudioFileStreamer player(3);
    test::ModuleHarness harness(player, 64, 48000);
    harness.dspInfo().offline.store(1);
    ASSERT_TRUE(player.openFile(path));
    set(player, AudioFileStreamer::PlayId, true);
    const auto got = harness.runBlocks(320).samples;
    // Block 3 starts at 192: 203 - 194 = 9 frames remain, 8 are played.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < 320; ++k)
            ASSERT_NEAR(got[c][k], k < 200 ? want[c][k] : 0.0, 1e-9) << c << " " << k;
    for (double v : got[2])
        ASSERT_EQ(v, 0.0);
    EXPECT_FALSE(value(player, AudioFileStreamer::PlayId));
    EXPECT_EQ(player.getPosition(), 0u);
}


// Looped at speed 1 and the file's own rate, a file of N frames repeats
// every N output samples, whether it fits one stream block (a second of
// the file), spans several, or is shorter than a block's pre-roll (16
// engine blocks) while spanning several.
TEST_F(AudioFileStreamerTest, ALoopRepeatsEveryFrameCountWithoutGaps) {
    struct Case {
        int rate;
        int frames;
        int block;
    };
    const Case cases[] = {
        {48000, 1000, 64},     // one stream block
        {44100, 100000, 512},  // several blocks, longer than the pre-roll
        {44100, 50000, 4096},  // several blocks, shorter than the pre-roll
        {8000, 12000, 1024},   // the same at a low rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.frames) + " " + std::to_string(c.block));
        const std::string name = "loop" + std::to_string(c.frames) + ".wav";
        const std::string path = sox(name, "-r " + std::to_string(c.rate) + " -c 1 -b 16",
                                     "synth " + std::to_string(c.frames) + "s whitenoise gain -6");
        const auto want = soxSamples(path)[0];
        ASSERT_EQ(want.size(), static_cast<std::size_t>(c.frames));
        AudioFileStreamer player(1);
        test::ModuleHarness harness(player, c.block, c.rate);
        harness.dspInfo().offline.store(1);
        ASSERT_TRUE(player.openFile(path));
        set(player, AudioFileStreamer::LoopModeId, true);
        set(player, AudioFileStreamer::PlayId, true);
        const std::size_t n = 2 * static_cast<std::size_t>(c.frames) + 2 * static_cast<std::size_t>(c.block);
        const auto got = harness.runBlocks(n).samples[0];
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(got[k], want[k % want.size()], 1e-9) << k;
    }
}

} // namespace audio_file_streamer_test
} // namespace kestro

namespace kestro {
namespace audio_file_streamer_test {

// A file cut short on disk while it plays (rewritten by another program):
// the frames it no longer holds play as silence up to the length it had
// when opened, where play stops, or the loop starts again from the first
// frame, in real time and offline alike.
TEST_F(AudioFileStreamerTest, AFileCutShortOnDiskPlaysOnToItsEnd) {
    for (const bool offline : {true, false}) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::string(offline ? "offline" : "real time") + (loop ? " looped" : ""));
            // Four one-second blocks at 8000 Hz.
            const std::string path = sox("cut.wav", "-r 8000 -c 1 -b 16", "synth 32000s whitenoise gain -6");
            const auto want = soxSamples(path)[0];
            AudioFileStreamer player(1);
            test::ModuleHarness harness(player, 512, 8000);
            harness.dspInfo().offline.store(offline ? 1 : 0);
            ASSERT_TRUE(player.openFile(path));
            // 4000 frames are left: blocks 1 and 2 read nothing.
            ASSERT_EQ(::truncate(path.c_str(), 44 + 4000 * 2), 0);
            set(player, AudioFileStreamer::LoopModeId, loop);
            set(player, AudioFileStreamer::PlayId, true);
            std::vector<double> got;
            std::uint64_t last = 0;
            bool ended = false;
            // Real time: the disk thread reads ahead while blocks wait for it.
            for (int i = 0; i < 5000 && !ended; ++i) {
                const auto out = harness.runBlocks(512).samples[0];
                got.insert(got.end(), out.begin(), out.end());
                ended = loop ? player.getPosition() < last : !player.isPlaying();
                last = player.getPosition();
                if (!offline && !ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(ended) << "stuck at frame " << player.getPosition();
            // Blocks 0 and 3 (the last) were read at the open.
            ASSERT_GE(got.size(), 8000u);
            for (std::size_t k = 0; k < 8000; ++k)
                ASSERT_NEAR(got[k], want[k], 1e-9) << k;
            if (offline) {
                // 62 blocks and the last one's 252 frames, in whole groups of four.
                ASSERT_EQ(got.size(), 63u * 512u);
                // Silence, up to the block whose span reaches block 3: it
                // plays from block 3's pre-roll, read at the open too.
                for (std::size_t k = 8000; k < 23552; ++k)
                    ASSERT_EQ(got[k], 0.0) << k;
                for (std::size_t k = 24000; k < 31996; ++k)
                    ASSERT_NEAR(got[k], want[k], 1e-9) << k;
            }
        }
    }
}

} // namespace audio_file_streamer_test
} // namespace kestro
