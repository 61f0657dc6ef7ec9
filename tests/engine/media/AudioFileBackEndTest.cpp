/*
 * Opens audio files through TAFL::Factory and compares what comes back with what the test wrote
 * into a temporary folder. Some tests expect the answer from a fake bundle beside the test
 * program, others from libsndfile, and the captured log shows which step failed. The factory,
 * MediaPool and the libsndfile library name are shared by the whole process, so a test sets them
 * up before its first open and the fixture puts them back afterwards.
 */
#include "engine/media/KxAudioFile.h"
#include "engine/media/Sndfile.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestPaths.h"

#include <cstring>

namespace kestro {
namespace audio_file_back_end_test {

// "FAKETAFL", rate, channels, frames, interleaved floats: only the fake reads it.
std::string fakeFile(std::int32_t rate, std::int32_t channels, const std::vector<float>& samples) {
    std::string bytes = "FAKETAFL";
    // Frames are samples divided by channels, so channels must not be 0: six floats in 2 channels
    // give 3 frames, and 8 + 12 + 24 = 44 bytes in all.
    const std::int32_t header[3] = {rate, channels, static_cast<std::int32_t>(samples.size() / channels)};
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
    return bytes;
}

class AudioFileBackEndTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a bundle loaded by one test does not stay for the next.
    void TearDown() override {
        MediaPool::release();
        TAFL::Factory::release();
        Sndfile::setLibraryNameForTests("");
    }
    static std::string fakeFolder(bool complete) {
        return vorbel::test::besideTestProgram(complete ? VORBEL_FAKE_TAFL : VORBEL_FAKE_TAFL_INCOMPLETE);
    }
    test::TempFolder folder_;
};

TEST_F(AudioFileBackEndTest, TheBundleReadsWhatLibsndfileRefuses) {
    test::LogCapture log;
    TAFL::Factory& factory = TAFL::Factory::instance();
    ASSERT_TRUE(factory.load(fakeFolder(true)));
    EXPECT_TRUE(factory.taflLoaded());
    EXPECT_TRUE(factory.sndfileAvailable());
    EXPECT_TRUE(log.contains("TAFL loaded"));
    EXPECT_TRUE(log.contains(std::string("Success attaching to ") + "libsndfile-1.2.0"));
    const std::string path = folder_ / "x.fake";
    // Interleaved by frame: channel 0 gets 0.5, 0.25, 0.125 and channel 1 the negatives, hence the
    // 3 frames below.
    media_test_tools::writeBytes(path, fakeFile(8000, 2, {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f}));
    // Drops the lines of the load, so the level checks below see only what this open logs.
    log.clear();
    AudioFileInfo info;
    AudioFileHandle* handle = factory.open(path, info, TAFL::Factory::kRead);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->kind, kBackEndTAFL);
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.channels, 2);
    EXPECT_STREQ(info.formatDescription(), "Fake TAFL float");
    // Levels 0 and 3 reach the log, 1 and 2 do not.
    EXPECT_TRUE(log.contains("TAFL:open level 0"));
    EXPECT_TRUE(log.containsError("TAFL:open level 3"));
    EXPECT_FALSE(log.contains("TAFL:open level 1"));
    EXPECT_FALSE(log.contains("TAFL:open level 2"));
    closeAudioFileHandle(handle);
    closeAudioFileHandle(nullptr);
    // The pool loads it through the bundle too.
    MediaPool::instance().buildFileFilters();
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(path), MediaPool::kLoaded);
    const KxAudioFile* file = MediaPool::instance().findAudio(path);
    // Channel 1, frame 2 is the sixth float written; -0.125 is exact in binary, so equality holds
    // in either sample width.
    EXPECT_EQ(file->getChannelData(1)[2], -0.125);
}

TEST_F(AudioFileBackEndTest, WithoutLibsndfileNothingIsWritten) {
    // Must come before load, which already tries the library and logs the failure checked below.
    Sndfile::setLibraryNameForTests("libno-such-sndfile.so.1");
    test::LogCapture log;
    TAFL::Factory& factory = TAFL::Factory::instance();
    ASSERT_TRUE(factory.load(fakeFolder(true)));
    EXPECT_FALSE(factory.sndfileAvailable());
    EXPECT_TRUE(log.containsError("CFBundleCreate failed for libsndfile"));
    AudioFileInfo info;
    info.sampleRate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    EXPECT_EQ(factory.open(folder_ / "out.wav", info, TAFL::Factory::kWrite), nullptr);
    EXPECT_TRUE(log.containsError("libsndfile is not there, currently cannot write through TAFL"));
    MediaPool::instance().buildFileFilters();
    EXPECT_EQ(MediaPool::instance().audioFilter, "AIFF (*.aif)|*.aif");
    EXPECT_EQ(MediaPool::instance().audioExtensions, std::vector<std::string>{"aif"});
}

TEST_F(AudioFileBackEndTest, AMissingEntryPointLeavesTheBundleUnloaded) {
    test::LogCapture log;
    TAFL::Factory& factory = TAFL::Factory::instance();
    factory.loadBundle(fakeFolder(false));
    EXPECT_FALSE(factory.taflLoaded());
    EXPECT_TRUE(log.containsError("CFBundleGetFunctionPointerForName failed for Readd"));
    // The temporary folder holds no bundle, so this attempt fails at finding the bundle, not at a
    // function inside it.
    factory.loadBundle(folder_.path());
    EXPECT_TRUE(log.containsError("bundleURL failed for TAFL mainBundle"));
}

TEST_F(AudioFileBackEndTest, FailedOpensLogTheParseAndReturnNothing) {
    test::LogCapture log;
    TAFL::Factory& factory = TAFL::Factory::instance();
    ASSERT_TRUE(factory.load(""));
    const std::string path = folder_ / "bad.wav";
    // These 16 bytes begin like a WAV file but hold no format chunk, so there is a parse to log
    // before the open fails.
    media_test_tools::writeBytes(path, "RIFF1234WAVEjunk");
    AudioFileInfo info;
    EXPECT_EQ(factory.open(path, info, TAFL::Factory::kRead), nullptr);
    EXPECT_TRUE(log.contains("trying to extract some juice out of it from parsing log:"));
    // Integer files read normalised; float files as stored.
    const std::string sixteen = folder_ / "i.wav";
    // Ten samples (the s suffix counts samples, not seconds); -R keeps sox's dither the same from
    // run to run.
    media_test_tools::runCommand("sox -R -r 8000 -n -b 16 -c 1 '" + sixteen + "' synth 10s sine 100");
    AudioFileInfo pcm;
    AudioFileHandle* handle = factory.open(sixteen, pcm, TAFL::Factory::kRead);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->kind, kBackEndSndfile);
    EXPECT_EQ(Sndfile::instance().sf_command(static_cast<SNDFILE*>(handle->backEnd), SFC_GET_NORM_FLOAT, nullptr, 0),
              SF_TRUE);
    EXPECT_EQ(pcm.loopCount, 0);
    closeAudioFileHandle(handle);
}

TEST_F(AudioFileBackEndTest, AnInstrumentChunkFillsTheLoops) {
    ASSERT_TRUE(TAFL::Factory::instance().load(""));
    const std::string path = folder_ / "smpl.wav";
    // 4000 samples, so the last loop end, 2999, still lies inside the audio.
    media_test_tools::runCommand("sox -R -r 8000 -n -b 16 -c 1 '" + path + "' synth 4000s sine 100");
    std::string bytes = media_test_tools::readBytes(path);
    std::string chunk = "smpl";
    // Appends v low byte first, as RIFF stores numbers: 108 becomes 6C 00 00 00.
    const auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            chunk.push_back(static_cast<char>(v >> (8 * i)));
    };
    // Chunk size without its 8-byte head: the nine fixed words take 36 bytes and each loop six
    // words, 24 bytes, so 36 + 72 = 108.
    word(36 + 3 * 24);
    for (std::uint32_t v : {0u, 0u, 125000u, 64u, 0u, 0u, 0u, 3u, 0u})
        word(v); // unity note 64, three loops
    const std::uint32_t loops[3][3] = {{0, 100, 199}, {1, 1000, 1999}, {2, 2000, 2999}}; // type, start, end
    for (int i = 0; i < 3; ++i) {
        word(static_cast<std::uint32_t>(i));
        word(loops[i][0]);
        word(loops[i][1]);
        word(loops[i][2]);
        word(0);
        word(static_cast<std::uint32_t>(i + 1));
    }
    bytes += chunk;
    // The RIFF size counts everything after its own first 8 bytes, so it must grow with the
    // appended chunk or the chunk lies past the stated end. The memcpy stores host byte order,
    // which is the file's order on a little-endian machine.
    const std::uint32_t riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
    std::memcpy(&bytes[4], &riffSize, 4);
    media_test_tools::writeBytes(path, bytes);
    AudioFileInfo info;
    AudioFileHandle* handle = TAFL::Factory::instance().open(path, info, TAFL::Factory::kRead);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(info.baseNote, 64);
    ASSERT_EQ(info.loopCount, 3);
    // smpl types 0, 1, 2 are forward, alternating and backward.
    const std::int8_t modes[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info.loops[i].start, loops[i][1]);
        // libsndfile reports the end one past the chunk's last frame; it is copied as reported.
        EXPECT_EQ(info.loops[i].end, loops[i][2] + 1);
        EXPECT_EQ(info.loops[i].mode, modes[i]);
        EXPECT_EQ(info.loops[i].playCount, i + 1);
    }
    closeAudioFileHandle(handle);
}

} // namespace audio_file_back_end_test
} // namespace kestro
