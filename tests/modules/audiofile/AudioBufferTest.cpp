#include "modules/audiofile/AudioBuffer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/Streamer.h"
#include "engine/parameters/Parameter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kestro {
namespace audio_buffer_test {

using media_test_tools::soxSamples;

// Samples are floats in the 32-bit build.
constexpr double kTolerance = sizeof(Sample) == sizeof(double) ? 1e-12 : 1e-6;

class AudioBufferTest : public media_test_tools::PoolFixture {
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
    template <class T>
    static void set(AudioBuffer& buffer, test::ModuleHarness& harness, std::int32_t id, T v) {
        Parameter* p = buffer.getParameter(id);
        buffer.setParameter(p, v);
        buffer.parameterChanged(id, p);
        harness.runModuleCommands();
    }
    static std::vector<double> ramp(std::size_t count, double scale) {
        std::vector<double> v(count);
        for (std::size_t k = 0; k < count; ++k)
            v[k] = scale * static_cast<double>(k % 1000) / 1000.0 - 0.3;
        return v;
    }
};

TEST_F(AudioBufferTest, FiveSecondsInWholeBlocks) {
    struct Case {
        double seconds;
        std::int32_t used;
    };
    // Stored sizes past the range use the whole buffer or none.
    const Case cases[] = {{5.0, 430},  {2.5, 215},      {0.0, 0},  {10.0, 430},     {1e30, 430},
                          {INFINITY, 430}, {NAN, 0}, {-1.0, 0}, {-INFINITY, 0}};
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 512, 44100);
    EXPECT_EQ(buffer.totalBlocks(), 430);
    for (const Case& c : cases) {
        set(buffer, harness, AudioBuffer::BufferSizeId, c.seconds);
        EXPECT_EQ(buffer.usedBlocks(), c.used) << c.seconds;
    }
}

// The first block fades in from silence; Capture monitors the inputs and
// Playback then plays them back from the buffer's first row. Host blocks
// of 64 frames in a context of 512 do the same: the first one fades in
// over its own 64 frames, and a buffer made during such a block still
// counts rows of the context's 512.
TEST_F(AudioBufferTest, CaptureThenPlayback) {
    for (const std::int32_t context : {64, 512}) {
        SCOPED_TRACE(context);
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, context, 48000);
        harness.dspInfo().setBlockFrames(64);
        const auto left = ramp(640, 1.0), right = ramp(640, -0.5);
        harness.setInput(0, left);
        harness.setInput(1, right);
        set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
        const auto captured = harness.runBlocks(320).samples;
        for (std::size_t i = 0; i < 320; ++i) {
            const double gain = i < 64 ? static_cast<double>(i) / 64.0 : 1.0;
            ASSERT_NEAR(captured[0][i], gain * left[i], kTolerance) << i;
            ASSERT_NEAR(captured[1][i], gain * right[i], kTolerance) << i;
        }
        set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
        const auto played = harness.runBlocks(320).samples;
        for (std::size_t i = 0; i < 320; ++i) {
            ASSERT_NEAR(played[0][i], left[i], kTolerance) << i;
            ASSERT_NEAR(played[1][i], right[i], kTolerance) << i;
        }

        AudioBuffer later;
        ASSERT_TRUE(later.init(&harness.context(), &harness.dspInfo()));
        EXPECT_EQ(later.totalBlocks(), 48000 * 5 / context);
        later.setContext(nullptr);
    }
}

TEST_F(AudioBufferTest, AmplitudeRampsWithinOneBlock) {
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 64, 48000);
    harness.setConstantInput(0, 0.5, 256);
    harness.setConstantInput(1, -0.5, 256);
    harness.runBlocks(64);
    set(buffer, harness, AudioBuffer::PlaybackAmplitudeId, 0.0);
    const auto out = harness.runBlocks(128).samples;
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_NEAR(out[0][i], 0.5 * (1.0 - static_cast<double>(i) / 64.0), kTolerance) << i;
    for (std::size_t i = 64; i < 128; ++i)
        ASSERT_NEAR(out[1][i], 0.0, kTolerance) << i;
}

// An amplitude that is NaN or infinite holds the gain; a finite one set
// afterwards ramps from there as usual.
TEST_F(AudioBufferTest, ANonFiniteAmplitudeHoldsTheGain) {
    for (const double amplitude : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(amplitude);
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, 64, 48000);
        harness.setConstantInput(0, 0.5, 256);
        harness.setConstantInput(1, -0.5, 256);
        harness.runBlocks(64);
        set(buffer, harness, AudioBuffer::PlaybackAmplitudeId, amplitude);
        const auto held = harness.runBlocks(64).samples;
        set(buffer, harness, AudioBuffer::PlaybackAmplitudeId, 0.0);
        const auto out = harness.runBlocks(128).samples;
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_NEAR(held[0][i], 0.5, kTolerance) << i;
            ASSERT_NEAR(out[0][i], 0.5 * (1.0 - static_cast<double>(i) / 64.0), kTolerance) << i;
        }
        for (std::size_t i = 64; i < 128; ++i)
            ASSERT_NEAR(out[1][i], 0.0, kTolerance) << i;
    }
}

// Recording while playing: the left channel from the current row to the end
// of the used part, closed at the wrap, then offered to the media pool.
TEST_F(AudioBufferTest, RecordingWritesTheLeftRowsAndLoadsThePool) {
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 64, 48000);
    harness.dspInfo().offline.store(1);
    const auto left = ramp(448, 1.2);
    harness.setInput(0, left);
    // 0.01 s of 3750 blocks: 7 blocks used.
    set(buffer, harness, AudioBuffer::BufferSizeId, 0.01);
    ASSERT_EQ(buffer.usedBlocks(), 7);
    set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
    harness.runBlocks(448);
    set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
    harness.runBlocks(128);
    const std::string path = folder_ / "take.wav";
    set(buffer, harness, AudioBuffer::FileId, path);
    set(buffer, harness, AudioBuffer::RecordingId, true);
    harness.runBlocks(5 * 64);
    EXPECT_TRUE(buffer.isWriting());
    // The wrap at the next block ends it.
    harness.runBlocks(64);
    EXPECT_FALSE(buffer.isWriting());
    ASSERT_EQ(harness.eventTexts(MediaPoolAdd), std::vector<std::string>{path});
    const auto got = soxSamples(path);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 5u * 64u);
    for (std::size_t k = 0; k < got[0].size(); ++k) {
        const double x = std::min(std::max(left[128 + k], -1.0), 1.0);
        ASSERT_NEAR(got[0][k], media_test_tools::storedInteger(x, 16), 1e-9) << k;
    }
}

// The disk fills during a recording, streamed or written directly offline:
// the cut-short file is never offered to the pool, and the module says why.
// With room the same recording reaches the pool.
TEST_F(AudioBufferTest, ARecordingCutShortByAFullDiskIsNotPooled) {
    struct Case {
        bool offline;
        bool full;
    };
    const Case cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offline ? "offline" : "streamed") + (c.full ? ", full" : ", room"));
        if (!Streamer::get())
            Streamer::instance();
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, 64, 8000);
        harness.dspInfo().offline.store(c.offline ? 1 : 0);
        // Five seconds of 625 blocks, recorded from the first row to the wrap:
        // 80000 bytes, in two-second buffers of 32000 when streamed.
        ASSERT_EQ(buffer.totalBlocks(), 625);
        set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
        const std::string path =
            folder_ / (std::string(c.offline ? "offline" : "streamed") + (c.full ? "_full.wav" : "_room.wav"));
        set(buffer, harness, AudioBuffer::FileId, path);
        set(buffer, harness, AudioBuffer::RecordingId, true);
        {
            std::optional<test::FileSizeLimit> limit;
            if (c.full)
                limit.emplace(40000);
            harness.runBlocks(626 * 64);
            ASSERT_FALSE(buffer.isWriting());
            harness.runModuleCommands();
            // Runs the close and its notice.
            EXPECT_TRUE(Streamer::instance().die(10000));
            Streamer::forgetInstance();
        }
        harness.runBlocks(64);
        harness.runModuleCommands();
        if (c.full) {
            EXPECT_TRUE(harness.eventTexts(MediaPoolAdd).empty());
            EXPECT_EQ(harness.eventTexts(ErrorMessage), std::vector<std::string>{"Recording failed, the file is incomplete: " + path});
        } else {
            EXPECT_EQ(harness.eventTexts(MediaPoolAdd), std::vector<std::string>{path});
            EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
            EXPECT_EQ(soxSamples(path).at(0).size(), 625u * 64u);
        }
    }
}

TEST_F(AudioBufferTest, AFileWithoutContainerIsNotCreated) {
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 64, 48000);
    harness.dspInfo().offline.store(1);
    set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
    const std::string path = folder_ / "take.mp3";
    set(buffer, harness, AudioBuffer::FileId, path);
    set(buffer, harness, AudioBuffer::RecordingId, true);
    harness.runBlocks(256);
    EXPECT_FALSE(buffer.isWriting());
    EXPECT_TRUE(harness.eventTexts(MediaPoolAdd).empty());
    EXPECT_FALSE(media_test_tools::runCommand("ls '" + path + "' 2>/dev/null").size() > 0);
}

// A FLAC take of rows holding NaN: the NaN frames are silent and the take
// keeps all its frames, where an encoder would give up on the whole file.
TEST_F(AudioBufferTest, AFlacTakeTakesNaNAsSilence) {
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 64, 48000);
    harness.dspInfo().offline.store(1);
    auto left = ramp(256, 1.0);
    left[3] = std::nan("");
    harness.setInput(0, left);
    set(buffer, harness, AudioBuffer::BufferSizeId, 0.004);
    set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
    harness.runBlocks(192);
    set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
    const std::string path = folder_ / "nan.flac";
    set(buffer, harness, AudioBuffer::FileId, path);
    set(buffer, harness, AudioBuffer::RecordingId, true);
    harness.runBlocks(4 * 64);
    ASSERT_FALSE(buffer.isWriting());
    ASSERT_EQ(harness.eventTexts(MediaPoolAdd), std::vector<std::string>{path});
    const auto got = soxSamples(path);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 192u);
    for (std::size_t k = 0; k < got[0].size(); ++k)
        ASSERT_NEAR(got[0][k], std::isnan(left[k]) ? 0.0 : left[k], 2.0 * 0x1p-15) << k;
}

// At 400 Hz a row of 1024 frames is longer than the writer's buffers of
// two seconds: streamed, the whole row still reaches the file, which then
// goes to the pool.
TEST_F(AudioBufferTest, ARowLongerThanTwoSecondsIsRecordedWhole) {
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 1024, 400);
    const auto left = ramp(2048, 1.0);
    harness.setInput(0, left);
    ASSERT_EQ(buffer.usedBlocks(), 1);
    set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
    harness.runBlocks(1024);
    set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
    const std::string path = folder_ / "slow.wav";
    set(buffer, harness, AudioBuffer::FileId, path);
    set(buffer, harness, AudioBuffer::RecordingId, true);
    // One block writes the row; the wrap at the next ends the take.
    harness.runBlocks(2048);
    EXPECT_FALSE(buffer.isWriting());
    harness.runModuleCommands();
    EXPECT_TRUE(Streamer::instance().die(10000));
    Streamer::forgetInstance();
    harness.runBlocks(1024);
    EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
    ASSERT_EQ(harness.eventTexts(MediaPoolAdd), std::vector<std::string>{path});
    const auto got = soxSamples(path);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 1024u);
    for (std::size_t k = 0; k < got[0].size(); ++k)
        ASSERT_NEAR(got[0][k], left[k], 2.0 * 0x1p-15) << k;
}

// The take is mono, so its WAV header is the plain one at every depth:
// PCM (1) or IEEE float (3), never WAVE_FORMAT_EXTENSIBLE (0xFFFE).
TEST_F(AudioBufferTest, ATakeHasAPlainWavHeaderAtEveryDepth) {
    struct Case {
        double choice;
        int bits;
        int formatTag;
    };
    const Case cases[] = {{0.0, 16, 1}, {1.0, 24, 1}, {2.0, 32, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, 64, 48000);
        harness.dspInfo().offline.store(1);
        harness.setInput(0, ramp(256, 1.0));
        set(buffer, harness, AudioBuffer::BufferSizeId, 0.004);
        set(buffer, harness, AudioBuffer::BitDepthId, c.choice);
        set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
        const std::string path = folder_ / ("take" + std::to_string(c.bits) + ".wav");
        set(buffer, harness, AudioBuffer::FileId, path);
        set(buffer, harness, AudioBuffer::RecordingId, true);
        harness.runBlocks(6 * 64);
        ASSERT_FALSE(buffer.isWriting());
        ASSERT_EQ(harness.eventTexts(MediaPoolAdd), std::vector<std::string>{path});
        std::ifstream file(path, std::ios::binary);
        unsigned char header[36] = {};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header));
        ASSERT_EQ(std::string(reinterpret_cast<char*>(header) + 12, 4), "fmt ");
        EXPECT_EQ(header[20] | header[21] << 8, c.formatTag);
        EXPECT_EQ(header[22] | header[23] << 8, 1);  // channels
        EXPECT_EQ(header[34] | header[35] << 8, c.bits);
    }
}

} // namespace audio_buffer_test
} // namespace kestro

namespace kestro {
namespace audio_buffer_test {

// Recording turned off and on again before the owning thread closes the
// stopped take (its close is a module command queued behind the new
// open): the new take of the same name waits for that close. The first
// take's last second, written after the new take had emptied the file,
// no longer trails the second take's data chunk.
TEST_F(AudioBufferTest, ATakeRestartedBeforeTheLastOneClosedHoldsOnlyItself) {
    AudioBuffer buffer;
    test::ModuleHarness harness(buffer, 64, 8000);
    ASSERT_EQ(buffer.usedBlocks(), 625);
    const auto left = ramp(40000, 1.0);
    harness.setInput(0, left);
    set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
    harness.runBlocks(40000);
    set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
    const std::string path = folder_ / "again.wav";
    set(buffer, harness, AudioBuffer::FileId, path);
    set(buffer, harness, AudioBuffer::RecordingId, true);
    // Rows 0 .. 374: one two-second buffer goes to disk, one second stays.
    harness.runBlocks(375 * 64);
    set(buffer, harness, AudioBuffer::RecordingId, false);
    Parameter* recording = buffer.getParameter(AudioBuffer::RecordingId);
    buffer.setParameter(recording, true);
    buffer.parameterChanged(AudioBuffer::RecordingId, recording);
    // The block takes the stop; the new open runs before the old close.
    harness.runBlocks(64);
    harness.runModuleCommands();
    // Rows 376 .. 624, then the wrap ends the second take.
    harness.runBlocks(250 * 64);
    EXPECT_FALSE(buffer.isWriting());
    harness.runModuleCommands();
    EXPECT_TRUE(Streamer::instance().die(10000));
    Streamer::forgetInstance();
    harness.runBlocks(64);
    EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
    const auto got = soxSamples(path);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 249u * 64u);
    for (std::size_t k = 0; k < got[0].size(); ++k)
        ASSERT_NEAR(got[0][k], left[376 * 64 + k], 2.0 * 0x1p-15) << k;
    // Nothing of the first take trails the second's data chunk.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto word = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return std::size_t{b[0]} | std::size_t{b[1]} << 8 | std::size_t{b[2]} << 16 | std::size_t{b[3]} << 24;
    };
    std::size_t at = 12;
    while (at + 8 <= bytes.size() && bytes.compare(at, 4, "data") != 0)
        at += 8 + word(at + 4) + (word(at + 4) & 1);
    ASSERT_LE(at + 8, bytes.size());
    EXPECT_EQ(word(at + 4), 249u * 64u * 2u);
    EXPECT_EQ(bytes.size(), at + 8 + word(at + 4));
}

// A FLAC take's encoder writes the frames it holds at the close: a disk
// that fills there (3000 bytes for 1984 frames of noise) leaves a file
// without them, shown as failed and never pooled, offline as streamed.
TEST_F(AudioBufferTest, AFlacTakeCutShortAtTheCloseIsNotPooled) {
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "streamed");
        if (!Streamer::get())
            Streamer::instance();
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, 64, 8000);
        harness.dspInfo().offline.store(offline ? 1 : 0);
        std::vector<double> noise(31 * 64);
        std::uint32_t seed = 12345;
        for (double& v : noise) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<double>(static_cast<std::int32_t>(seed >> 16) - 32768) / 32768.0;
        }
        harness.setInput(0, noise);
        set(buffer, harness, AudioBuffer::BufferSizeId, 0.25);
        ASSERT_EQ(buffer.usedBlocks(), 31);
        set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
        harness.runBlocks(31 * 64);
        set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
        const std::string path = folder_ / (offline ? "offline.flac" : "streamed.flac");
        set(buffer, harness, AudioBuffer::FileId, path);
        set(buffer, harness, AudioBuffer::RecordingId, true);
        {
            test::FileSizeLimit limit(3000);
            harness.runBlocks(32 * 64);
            ASSERT_FALSE(buffer.isWriting());
            harness.runModuleCommands();
            EXPECT_TRUE(Streamer::instance().die(10000));
            Streamer::forgetInstance();
        }
        harness.runBlocks(64);
        harness.runModuleCommands();
        EXPECT_TRUE(harness.eventTexts(MediaPoolAdd).empty());
        EXPECT_EQ(harness.eventTexts(ErrorMessage),
                  std::vector<std::string>{"Recording failed, the file is incomplete: " + path});
    }
}

// Recording turned off and on again with no block between, offline and
// streamed, into the same file or another one: the first take ends at the
// next block with rows 0 .. 99 whole, and a second take starts after it
// with rows 101 .. 624 alone.
TEST_F(AudioBufferTest, RecordingOffAndOnBeforeABlockStartsANewTake) {
    for (const bool offline : {true, false}) {
        for (const bool sameFile : {true, false}) {
            SCOPED_TRACE(std::string(offline ? "offline" : "streamed") + (sameFile ? ", same file" : ", other file"));
            if (!Streamer::get())
                Streamer::instance();
            AudioBuffer buffer;
            test::ModuleHarness harness(buffer, 64, 8000);
            harness.dspInfo().offline.store(offline ? 1 : 0);
            ASSERT_EQ(buffer.usedBlocks(), 625);
            const auto left = ramp(40000, 1.0);
            harness.setInput(0, left);
            set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
            harness.runBlocks(40000);
            set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
            const std::string tag = std::string(offline ? "offline" : "streamed") + (sameFile ? "-same" : "");
            const std::string first = folder_ / (tag + "-first.wav");
            const std::string second = sameFile ? first : std::string(folder_ / (tag + "-second.wav"));
            set(buffer, harness, AudioBuffer::FileId, first);
            set(buffer, harness, AudioBuffer::RecordingId, true);
            harness.runBlocks(100 * 64);
            set(buffer, harness, AudioBuffer::RecordingId, false);
            set(buffer, harness, AudioBuffer::FileId, second);
            set(buffer, harness, AudioBuffer::RecordingId, true);
            // Row 100 takes the stop; the second take starts with the next row.
            harness.runBlocks(64);
            EXPECT_FALSE(buffer.isWriting());
            harness.runModuleCommands();
            harness.runBlocks(64);
            EXPECT_TRUE(buffer.isWriting());
            // Rows 102 .. 624, then the wrap ends the second take.
            harness.runBlocks(524 * 64);
            EXPECT_FALSE(buffer.isWriting());
            harness.runModuleCommands();
            EXPECT_TRUE(Streamer::instance().die(10000));
            Streamer::forgetInstance();
            harness.runBlocks(64);
            harness.runModuleCommands();
            EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
            const auto expectTake = [&](const std::string& path, std::size_t fromRow, std::size_t rows) {
                const auto got = soxSamples(path);
                ASSERT_EQ(got.size(), 1u) << path;
                ASSERT_EQ(got[0].size(), rows * 64u) << path;
                for (std::size_t k = 0; k < got[0].size(); ++k)
                    ASSERT_NEAR(got[0][k], left[fromRow * 64 + k], 2.0 * 0x1p-15) << path << " " << k;
            };
            if (!sameFile)
                expectTake(first, 0, 100);
            expectTake(second, 101, 524);
        }
    }
}

// A take the wrap has ended leaves Recording on; turned off and on again
// with no block between, a second take starts at the next block (rows
// 1 .. 30 of 31) and the stop meant for the first does not end it.
TEST_F(AudioBufferTest, RecordingOffAndOnAfterTheWrapEndedTheTakeStartsANewOne) {
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "streamed");
        if (!Streamer::get())
            Streamer::instance();
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, 64, 8000);
        harness.dspInfo().offline.store(offline ? 1 : 0);
        const auto left = ramp(31 * 64, 1.0);
        harness.setInput(0, left);
        set(buffer, harness, AudioBuffer::BufferSizeId, 0.25);
        ASSERT_EQ(buffer.usedBlocks(), 31);
        set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
        harness.runBlocks(31 * 64);
        set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
        const std::string tag = offline ? "offline" : "streamed";
        set(buffer, harness, AudioBuffer::FileId, std::string(folder_ / (tag + "-first.wav")));
        set(buffer, harness, AudioBuffer::RecordingId, true);
        harness.runBlocks(32 * 64);
        ASSERT_FALSE(buffer.isWriting());
        harness.runModuleCommands();
        const std::string second = folder_ / (tag + "-second.wav");
        set(buffer, harness, AudioBuffer::RecordingId, false);
        set(buffer, harness, AudioBuffer::FileId, second);
        set(buffer, harness, AudioBuffer::RecordingId, true);
        harness.runBlocks(64);
        EXPECT_TRUE(buffer.isWriting());
        harness.runBlocks(30 * 64);
        EXPECT_FALSE(buffer.isWriting());
        harness.runModuleCommands();
        EXPECT_TRUE(Streamer::instance().die(10000));
        Streamer::forgetInstance();
        const auto got = soxSamples(second);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].size(), 30u * 64u);
        for (std::size_t k = 0; k < got[0].size(); ++k)
            ASSERT_NEAR(got[0][k], left[64 + k], 2.0 * 0x1p-15) << k;
    }
}

// Two takes closed back to back while the disk thread is still busy: each
// close reports its own outcome. A first take of 400 rows that the disk
// cuts short is shown as failed under its own name, and the second, of 100
// rows, is pooled once; with room both are pooled, in take order.
TEST_F(AudioBufferTest, TakesClosedBackToBackEachReportTheirOwnOutcome) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "first take cut short" : "room for both");
        if (!Streamer::get())
            Streamer::instance();
        AudioBuffer buffer;
        test::ModuleHarness harness(buffer, 64, 8000);
        const auto left = ramp(40000, 1.0);
        harness.setInput(0, left);
        set(buffer, harness, AudioBuffer::BufferModeId, 1.0);
        harness.runBlocks(40000);
        set(buffer, harness, AudioBuffer::BufferModeId, 2.0);
        // The disk thread waits here until both takes have ended.
        std::promise<void> gate;
        Streamer::instance().post([opened = gate.get_future().share()] { opened.wait(); });
        const std::string tag = full ? "full" : "room";
        const std::string first = folder_ / (tag + "-first.wav");
        const std::string second = folder_ / (tag + "-second.wav");
        const auto take = [&](const std::string& path, std::size_t rows) {
            set(buffer, harness, AudioBuffer::FileId, path);
            set(buffer, harness, AudioBuffer::RecordingId, true);
            harness.runBlocks(rows * 64);
            set(buffer, harness, AudioBuffer::RecordingId, false);
            harness.runBlocks(64);
            ASSERT_FALSE(buffer.isWriting());
            harness.runModuleCommands();
        };
        take(first, 400);
        take(second, 100);
        harness.runBlocks(64);
        {
            // 400 rows of 16 bits pass 40000 bytes, 100 rows do not.
            std::optional<test::FileSizeLimit> limit;
            if (full)
                limit.emplace(40000);
            gate.set_value();
            EXPECT_TRUE(Streamer::instance().die(10000));
            Streamer::forgetInstance();
        }
        harness.runBlocks(64);
        harness.runModuleCommands();
        if (full) {
            EXPECT_EQ(harness.eventTexts(MediaPoolAdd), std::vector<std::string>{second});
            EXPECT_EQ(harness.eventTexts(ErrorMessage),
                      std::vector<std::string>{"Recording failed, the file is incomplete: " + first});
        } else {
            EXPECT_EQ(harness.eventTexts(MediaPoolAdd), (std::vector<std::string>{first, second}));
            EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
        }
        EXPECT_EQ(soxSamples(second).at(0).size(), 100u * 64u);
    }
}

} // namespace audio_buffer_test
} // namespace kestro
