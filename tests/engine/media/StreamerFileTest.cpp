#include "engine/media/IORequest.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/Sndfile.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/media/StreamedAudioFileWrite.h"
#include "engine/media/Streamer.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace kestro {
namespace streamer_file_test {

using media_test_tools::readBytes;
using media_test_tools::runCommand;
using media_test_tools::soxSamples;

class StreamerFileTest : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        streamer_ = &Streamer::instance();
    }
    void TearDown() override {
        stopStreamer();
        PoolFixture::TearDown();
    }
    void stopStreamer() {
        if (streamer_) {
            EXPECT_TRUE(streamer_->die(10000));
            Streamer::forgetInstance();
            streamer_ = nullptr;
        }
    }
    static std::string soxi(const std::string& option, const std::string& path) {
        std::string text = runCommand("soxi " + option + " '" + path + "'");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    static std::uint16_t formatTag(const std::string& path) {
        const std::string bytes = readBytes(path);
        std::uint16_t tag = 0;
        if (bytes.size() > 22)
            std::memcpy(&tag, bytes.data() + 20, 2);
        return tag;
    }
    template <typename Predicate>
    static bool waitFor(Predicate done) {
        // A minute: the streamer may wait its turn on a loaded machine.
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    Streamer* streamer_ = nullptr;
};

TEST_F(StreamerFileTest, WrittenFilesHaveTheAskedContainerAndEncoding) {
    struct Case {
        const char* name;
        std::int32_t container, variant, bits, channels;
        const char* type;
        const char* encodingBits;
        std::uint16_t tag; // WAV only: 1 PCM, 3 float, 0xFFFE extensible
    };
    const Case cases[] = {
        {"a.wav", 0, 1, 16, 2, "wav", "16", 1},       {"b.wav", 0, 1, 16, 3, "wav", "16", 0xFFFE},
        {"c.wav", 0, 1, 24, 2, "wav", "24", 0xFFFE},  {"d.wav", 0, 2, 16, 1, "wav", "16", 0xFFFE},
        {"e.wav", 0, 0, 32, 4, "wav", "32", 3},       {"f.flac", 2, 0, 32, 2, "flac", "24", 0},
        {"g.aiff", 1, 0, 32, 2, "aifc", "32", 0},     {"h.w64", 3, 0, 24, 1, "w64", "24", 0},
    };
    const float samples[8] = {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / c.name;
        auto* file = new StreamedAudioFileWrite(path, c.container, c.variant, 8000, c.bits, c.channels, false);
        EXPECT_TRUE(streamer_->isFileOpenedInWrite(path));
        file->write(samples, static_cast<std::uint32_t>(c.channels * 2), false);
        IORequest::createCloseRequest(*streamer_, file, false);
        ASSERT_TRUE(waitFor([&] { return !streamer_->isFileOpenedInWrite(path); }));
        EXPECT_EQ(soxi("-t", path), c.type);
        EXPECT_EQ(soxi("-b", path), c.encodingBits);
        EXPECT_EQ(soxi("-c", path), std::to_string(c.channels));
        EXPECT_EQ(soxi("-r", path), "8000");
        EXPECT_EQ(soxi("-s", path), "2");
        if (c.tag)
            EXPECT_EQ(formatTag(path), c.tag);
    }
    EXPECT_THROW(StreamedAudioFileWrite(folder_ / "x.wav", 0, 0, 8000, 20, 1, false), AudioFileException);
}

// Integer files hold what sox writes for the same floats: x * 2^15 (2^23)
// to the nearest integer, so a 16-bit file read (over 32768) and recorded
// again is the same file, and -1 is the lowest integer. Buffered writes go
// through the disk thread, direct ones straight to the file, in runs.
TEST_F(StreamerFileTest, IntegerFilesStoreSamplesOnTheScaleTheyAreReadWith) {
    struct Case {
        const char* name;
        std::int32_t container, bits, storedBits;
        bool direct;
    };
    const Case cases[] = {
        {"a.wav", 0, 16, 16, false}, {"b.wav", 0, 24, 24, true},  {"c.aiff", 1, 16, 16, true},
        {"d.aiff", 1, 24, 24, false}, {"e.flac", 2, 16, 16, false}, {"f.flac", 2, 32, 24, true},
        {"g.w64", 3, 16, 16, true},
    };
    const double values[] = {1.0,  -1.0, 0.75, 32767.0 / 32768.0, -0.25, 0.5,  8388607.0 / 8388608.0,
                             0.3,  -0.7, 1.5,  -3.0,              1e-6,  -1e-6, std::nan("")};
    // Stereo, the right channel the negated left; long enough for several direct runs.
    std::vector<float> samples;
    for (int repeat = 0; repeat < 50; ++repeat)
        for (const double v : values) {
            samples.push_back(static_cast<float>(v));
            samples.push_back(static_cast<float>(-v));
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / c.name;
        auto* file = new StreamedAudioFileWrite(path, c.container, 0, 8000, c.bits, 2, false);
        file->write(samples.data(), static_cast<std::uint32_t>(samples.size()), c.direct);
        IORequest::createCloseRequest(*streamer_, file, c.direct);
        ASSERT_TRUE(waitFor([&] { return !streamer_->isFileOpenedInWrite(path); }));
        EXPECT_EQ(soxi("-b", path), std::to_string(c.storedBits));
        const auto decoded = soxSamples(path);
        ASSERT_EQ(decoded.size(), 2u);
        ASSERT_EQ(decoded[0].size(), samples.size() / 2);
        for (std::size_t k = 0; k < decoded[0].size(); ++k) {
            ASSERT_NEAR(decoded[0][k], media_test_tools::storedInteger(samples[2 * k], c.storedBits), 1e-10) << k;
            ASSERT_NEAR(decoded[1][k], media_test_tools::storedInteger(samples[2 * k + 1], c.storedBits), 1e-10) << k;
        }
    }
    // A continued file keeps its own encoding, whatever bits the take asks for.
    const std::string path = folder_ / "b.wav";
    auto* more = new StreamedAudioFileWrite(path, 0, 0, 8000, 16, 2, true);
    more->write(samples.data(), static_cast<std::uint32_t>(samples.size()), false);
    IORequest::createCloseRequest(*streamer_, more, false);
    ASSERT_TRUE(waitFor([&] { return !streamer_->isFileOpenedInWrite(path); }));
    EXPECT_EQ(soxi("-b", path), "24");
    const auto decoded = soxSamples(path);
    ASSERT_EQ(decoded.size(), 2u);
    ASSERT_EQ(decoded[0].size(), samples.size());
    for (std::size_t k = 0; k < decoded[0].size(); ++k)
        ASSERT_NEAR(decoded[0][k], media_test_tools::storedInteger(samples[2 * (k % (samples.size() / 2))], 24), 1e-10)
            << k;
}

// A take whose path a FIFO took meanwhile closes on the disk thread without
// waiting: the WAV header's completion and the FLAC read-back opened the
// path and waited there for good, holding every later request of every
// file. The FIFO is left alone, each refusal is logged, and the FLAC take,
// whose frames cannot be checked, shows as failed.
TEST_F(StreamerFileTest, ACloseDoesNotWaitOnAFifoInTheTakesPlace) {
    struct Case {
        const char* name;
        std::int32_t container, bits;
        const char* logged;
        bool failed;
    };
    const Case cases[] = {
        {"plain.wav", 0, 16, "Cannot complete the WAV header", false},
        {"floats.wav", 0, 32, "Cannot complete the WAV header", false},
        {"take.flac", 2, 16, "Cannot read back", true},
    };
    const float samples[8] = {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / c.name;
        test::LogCapture log;
        auto* file = new StreamedAudioFileWrite(path, c.container, 0, 8000, c.bits, 2, false);
        const auto outcome = file->outcome();
        file->write(samples, 8, false);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        IORequest::createCloseRequest(*streamer_, file, false);
        const auto closed = [&] { return !streamer_->isFileOpenedInWrite(path); };
        for (int i = 0; i < 500 && !closed(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!closed()) {
            ADD_FAILURE() << "the close waits on the FIFO";
            // A writer lets a waiting open through; what it writes ends a waiting read.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            const std::vector<char> zeros(8192);
            if (writer >= 0) {
                EXPECT_GT(::write(writer, zeros.data(), zeros.size()), 0);
                ::close(writer);
            }
            ASSERT_TRUE(waitFor(closed));
        }
        EXPECT_TRUE(log.mentions(c.logged));
        EXPECT_TRUE(log.mentions(path));
        EXPECT_EQ(outcome->failed.load(), c.failed);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        ::unlink(path.c_str());
    }
}

TEST_F(StreamerFileTest, BufferedWritesCloseAfterTheirQueueAndAppendContinues) {
    const std::string path = folder_ / "rec.wav";
    std::vector<float> block(150);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(i) / 256.0f;
    // 100 Hz mono: two seconds are 200 samples, so every call after the first queues a buffer.
    auto* file = new StreamedAudioFileWrite(path, 0, 0, 100, 16, 1, false);
    EXPECT_EQ(file->capacity(), 200u);
    for (int i = 0; i < 3; ++i)
        file->write(block.data(), 150, false);
    IORequest::createCloseRequest(*streamer_, file, false);
    ASSERT_TRUE(waitFor([&] { return !streamer_->isFileOpenedInWrite(path); }));
    EXPECT_EQ(soxi("-s", path), "450");
    auto* more = new StreamedAudioFileWrite(path, 0, 0, 100, 16, 1, true);
    more->write(block.data(), 50, true);
    IORequest::createCloseRequest(*streamer_, more, true);
    EXPECT_EQ(soxi("-s", path), "500");
    const auto decoded = soxSamples(path);
    EXPECT_NEAR(decoded[0][450 + 10], 10.0 / 256.0, 2.0 / 32768.0);
    EXPECT_NEAR(decoded[0][300 + 149], 149.0 / 256.0, 2.0 / 32768.0);
}

TEST_F(StreamerFileTest, KxAudioFileWritesTheFormatItsExtensionAndModeSay) {
    struct Case {
        const char* name;
        std::int32_t bits, channels, mode;
        std::int32_t format; // 0: refused
    };
    const Case cases[] = {
        {"a.WAV", 24, 2, 1, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}, {"b.wav", 16, 2, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"c.wav", 16, 4, 1, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}, {"d.wav", 16, 1, 2, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"e.flac", 32, 1, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"f.mp3", 16, 1, 0, 0},
        {"g.aif", 20, 1, 0, 0},
    };
    const float frames[4] = {0.5f, -0.5f, 0.5f, -0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / c.name;
        KxAudioFile file(path);
        ASSERT_EQ(file.setupWrite(44100, c.bits, c.channels, c.mode), c.format != 0);
        if (!c.format)
            continue;
        EXPECT_EQ(file.info.format, c.format);
        EXPECT_TRUE(file.write(frames, 1));
        EXPECT_FALSE(file.writeFailed());
    }
    EXPECT_EQ(soxi("-b", folder_ / "e.flac"), "24");
    EXPECT_EQ(formatTag(folder_ / "a.WAV"), 0xFFFE);
    EXPECT_EQ(formatTag(folder_ / "b.wav"), 1);
}

TEST_F(StreamerFileTest, StreamedBlocksCarryTheFileAndALoopingPreRoll) {
    // 2.5 seconds at 1000 Hz: three blocks, the last half full.
    const std::string path = sox("s.wav", "-r 1000 -e floating-point -b 32 -c 2", "synth 2500s sine 3 sine 7");
    const auto expected = soxSamples(path);
    const std::uint32_t preRoll = 16;
    auto* file = new StreamedAudioFileRead(path, preRoll);
    EXPECT_TRUE(streamer_->isFileOpenedInRead(path));
    ASSERT_EQ(file->blockCount(), 3);
    EXPECT_EQ(file->blockState(0), 2);
    EXPECT_EQ(file->blockState(1), 0);
    EXPECT_EQ(file->blockState(2), 2);
    StreamBuffer* first = file->readBuffer(0, false, false);
    ASSERT_NE(first, nullptr);
    // Block 0's pre-roll is the file's last frames, so a loop passes the end without a gap.
    for (std::uint32_t k = 0; k < 2; ++k)
        for (int i = 1; i <= static_cast<int>(preRoll); ++i)
            ASSERT_FLOAT_EQ(first->sample(k, -i), static_cast<float>(expected[k][2500 - i])) << k << ":" << i;
    // Handing out block 0 asked for block 1 ahead.
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == 2; }));
    StreamBuffer* second = file->readBuffer(1000, false, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->validFrames, 1000u);
    for (int i = -static_cast<int>(preRoll); i < 1000; ++i)
        ASSERT_FLOAT_EQ(second->sample(1, i), static_cast<float>(expected[1][1000 + i])) << i;
    StreamBuffer* last = file->readBuffer(2000, false, false);
    EXPECT_EQ(last->validFrames, 500u);
    EXPECT_EQ(last->sample(0, 600), 0.0f);
    EXPECT_EQ(file->readBuffer(3000, false, false), nullptr);
    // Given back, block 1 is freed by the disk thread; asked twice, it is read once.
    streamer_->returnBuffer(file, 1, false);
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == 0; }));
    // The disk thread is held up meanwhile, so both asks find it missing.
    std::atomic<bool> gate{false};
    streamer_->post([&gate] {
        while (!gate.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(file->readBuffer(1000, false, false), nullptr);
    EXPECT_EQ(file->readBuffer(1000, false, false), nullptr);
    EXPECT_EQ(file->blockState(1), 1);
    gate = true;
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == 2; }));
    EXPECT_NE(file->readBuffer(1000, false, false), nullptr);
    // A file open for reading is refused for writing by its callers; one
    // open for writing is refused here.
    auto* writer = new StreamedAudioFileWrite(folder_ / "busy.wav", 0, 0, 1000, 16, 1, false);
    try {
        StreamedAudioFileRead busy(folder_ / "busy.wav", 0);
        ADD_FAILURE() << "opened a file being written";
    } catch (const AudioFileException& e) {
        EXPECT_EQ(std::string(e.what()), "File: " + folder_ / "busy.wav" + " is already opened for writing");
    }
    IORequest::createCloseRequest(*streamer_, writer, false);
    IORequest::createCloseRequest(*streamer_, file, false);
    ASSERT_TRUE(waitFor([&] { return !streamer_->isFileOpenedInRead(path); }));
}

TEST_F(StreamerFileTest, UnopenableFilesThrowAndLeaveNoTrace) {
    const std::string empty = sox("empty.wav", "-r 1000 -b 16 -c 1", "trim 0 0");
    struct Case {
        std::string path;
        std::string message;
    };
    // A FLAC of unknown length (STREAMINFO's total samples 0) and one
    // claiming more samples than its size holds cannot be streamed.
    const std::string flac = sox("made.flac", "-r 8000 -b 16 -c 2", "synth 100s sine 300");
    std::string bytes = readBytes(flac);
    const std::string unknown = folder_ / "unknown.flac";
    const std::string huge = folder_ / "huge.flac";
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    bytes.replace(22, 4, std::string(4, '\0'));
    media_test_tools::writeBytes(unknown, bytes);
    bytes.replace(22, 4, "\x11\xE1\xA3\0"); // 300,000,000
    media_test_tools::writeBytes(huge, bytes);
    ASSERT_EQ(::mkfifo((folder_ / "fifo.wav").c_str(), 0600), 0);
    const Case cases[] = {{empty, "Error opening file header: " + empty},
                          {folder_ / "none.wav", "File not found: " + folder_ / "none.wav"},
                          {unknown, "Error opening file header: " + unknown},
                          {huge, "Error opening file header: " + huge},
                          {folder_ / "fifo.wav", "Not a regular file: " + folder_ / "fifo.wav"}};
    for (const Case& c : cases) {
        try {
            StreamedAudioFileRead file(c.path, 64);
            ADD_FAILURE() << c.path;
        } catch (const AudioFileException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(streamer_->isFileOpenedInRead(c.path));
    }
}

TEST_F(StreamerFileTest, DieRunsEveryWaitingRequestInOrder) {
    std::vector<int> order;
    std::atomic<bool> gate{false};
    streamer_->post([&] {
        while (!gate.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 30; ++i)
        streamer_->post([&order, i] { order.push_back(i); });
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate = true;
    });
    test::LogCapture log;
    stopStreamer();
    opener.join();
    ASSERT_EQ(order.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(StreamerFileTest, LoadsReportTheBusyShare) {
    Streamer::setWindowMsForTests(50);
    streamer_->post([] {});
    ASSERT_TRUE(waitFor([&] {
        const auto loads = streamer_->getLoads();
        return loads[0] == 0.0f && loads[1] == 0.0f && loads[2] == 0.0f && loads[3] == 0.0f;
    }));
    streamer_->post([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    EXPECT_TRUE(waitFor([&] {
        const auto loads = streamer_->getLoads();
        return *std::max_element(loads.begin(), loads.end()) > 0.3f;
    }));
    Streamer::setWindowMsForTests(1000);
}

} // namespace streamer_file_test
} // namespace kestro

namespace kestro {
namespace streamer_file_test {

// Steady streaming on the render thread: handing blocks out and back,
// asking ahead and filling write buffers allocate nothing once the file is
// open and its first buffers exist.
TEST_F(StreamerFileTest, RenderPathsDoNotAllocate) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available here";
    const std::string path = sox("r.wav", "-r 1000 -b 16 -c 2", "synth 5000s sine 3");
    auto* reader = new StreamedAudioFileRead(path, 32);
    auto* writer = new StreamedAudioFileWrite(folder_ / "w.wav", 0, 0, 1000, 16, 2, false);
    std::vector<float> block(128, 0.25f);
    {
        test::AllocationCounter counter;
        StreamBuffer* first = reader->readBuffer(0, false, false);
        ASSERT_NE(first, nullptr);
        reader->readBuffer(1000, false, false);
        streamer_->returnBuffer(reader, 0, false);
        // 2 seconds of stereo at 1000 Hz are 4000 samples: this queues one
        // full buffer and fills the prepared spare.
        for (int i = 0; i < 40; ++i)
            writer->write(block.data(), static_cast<std::uint32_t>(block.size()), false);
        EXPECT_EQ(counter.count(), 0u);
    }
    IORequest::createCloseRequest(*streamer_, writer, false);
    IORequest::createCloseRequest(*streamer_, reader, false);
    ASSERT_TRUE(waitFor([&] { return !streamer_->isFileOpenedInWrite(folder_ / "w.wav"); }));
    EXPECT_EQ(soxi("-s", folder_ / "w.wav"), "2560");
}

} // namespace streamer_file_test
} // namespace kestro

namespace kestro {
namespace streamer_file_test {

TEST_F(StreamerFileTest, AWaitingThreadWakesForARequestAndListsHoldPathsOnce) {
    // The idle wait lasts a minute here, so a thread that slept it out
    // instead of waking stands out on any machine.
    stopStreamer();
    Streamer::setWindowMsForTests(60000);
    streamer_ = &Streamer::instance();
    // Let the thread go to sleep first, then queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> ran{false};
    const auto before = std::chrono::steady_clock::now();
    streamer_->post([&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    Streamer::setWindowMsForTests(1000);
    streamer_->addFileToOpenWriteList("/x/a.wav");
    streamer_->addFileToOpenWriteList("/x/a.wav");
    streamer_->removeFileFromOpenWriteList("/x/a.wav");
    EXPECT_FALSE(streamer_->isFileOpenedInWrite("/x/a.wav"));
    streamer_->addFileToOpenReadList("/x/A.wav");
    EXPECT_FALSE(streamer_->isFileOpenedInRead("/x/a.wav"));
    streamer_->removeFileFromOpenReadList("/x/A.wav");
}

} // namespace streamer_file_test
} // namespace kestro
