/*
 * Drives the audio and MIDI writers into targets that run out of room and checks that the failure
 * reaches the caller as a result or flag and the log as an error line. Room is limited by
 * /dev/full or by a process-wide file size limit, which has to stay in force until the writer has
 * closed and be lifted before the checks. Tests that use the shared Streamer stop and forget it at
 * the end. The last two tests cover how PVOC headers are validated against the bytes present and
 * how many spare requests a pool keeps.
 */
#include "engine/media/KxAudioFile.h"
#include "engine/media/MIDIFileWriter.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCHeader.h"
#include "engine/media/IORequest.h"
#include "engine/media/StreamedAudioFileWrite.h"
#include "engine/media/Streamer.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/persistence/FileSizeLimit.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <filesystem>
#include <optional>
#include <thread>

namespace kestro {
namespace write_failure_test {

// /dev/full takes the open and refuses every byte: a full disk.
class WriteFailureTest : public media_test_tools::PoolFixture {};

TEST_F(WriteFailureTest, AFullDiskIsReportedOnceWithThePath) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    test::LogCapture log;
    MIDIFileWriter writer;
    writer.path = "/dev/full";
    // Opening /dev/full succeeds. Stdio normally buffers this few bytes, so the error may appear
    // only at a flush or close, and the writer has to check that too.
    writer.file = std::fopen("/dev/full", "wb");
    ASSERT_NE(writer.file, nullptr);
    std::multimap<double, MIDIEvent> events;
    MIDIEvent on;
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 1;
    events.emplace(0.0, on);
    EXPECT_FALSE(writer.write(events, {}, 0));
    EXPECT_TRUE(log.containsError("MIDI file write failed: /dev/full"));

    // The open of a recording onto it already fails.
    const std::string full = folder_ / "full.wav";
    // The container is chosen by the path's extension, so the device is reached through a link
    // ending in .wav.
    std::filesystem::create_symlink("/dev/full", full);
    KxAudioFile audio(full);
    EXPECT_FALSE(audio.setupWrite(8000, 16, 1, 0));
}

// A file size limit stands for a disk that fills up during a recording.
TEST_F(WriteFailureTest, ARecordingThatRunsOutOfRoomSaysSo) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; once ignored, a write past the limit fails with EFBIG
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // Only the soft limit drops. The hard limit stays, so an unprivileged process can raise it
    // again afterwards.
    tight.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    test::LogCapture log;
    const std::string path = folder_ / "big.wav";
    // Results are kept in flags and asserted after the limit is restored, because a failing ASSERT
    // returns at once and would leave later tests under the limit.
    bool opened = false, allWritten = true, failed = false;
    {
        KxAudioFile audio(path);
        opened = audio.setupWrite(8000, 16, 1, 0);
        // 16384 mono frames at 16 bits are 32768 bytes, so with the header the second write
        // already crosses 65536.
        const std::vector<float> frames(16384, 0.5f);
        // The write stands left of &&, so it still runs after a failure; the later failures show
        // that the error is logged only once.
        for (int i = 0; opened && i < 8; ++i)
            allWritten = audio.write(frames.data(), static_cast<std::int64_t>(frames.size())) && allWritten;
        failed = audio.writeFailed();
    }
    // A streamed recording written directly (offline) says so too.
    bool streamedFailed = false;
    {
        auto* streamed = new StreamedAudioFileWrite(folder_ / "streamed.wav", 0, 0, 8000, 16, 1, false);
        const std::vector<float> samples(16384, 0.5f);
        for (int i = 0; i < 8; ++i)
            streamed->write(samples.data(), static_cast<std::uint32_t>(samples.size()), true);
        // Read before the close request, which takes the object over.
        streamedFailed = streamed->writeFailed();
        IORequest::createCloseRequest(Streamer::instance(), streamed, true);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(allWritten);
    EXPECT_TRUE(failed);
    std::size_t lines = 0;
    for (const std::string& line : log.messages())
        lines += line.find("Error while writing " + path) != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(streamedFailed);
    EXPECT_TRUE(Streamer::instance().die(10000));
    Streamer::forgetInstance();
}

// A FLAC encoder writes the frames it still holds at the close, and the
// library's close does not say when that fails: 2000 frames held in one
// block of the encoder meet a disk that fills at 3000 bytes. The recording
// (streamed or written directly) and a file written whole say so; with
// room the same files hold all 2000 frames.
TEST_F(WriteFailureTest, AFlacFileWhoseCloseRunsOutOfRoomSaysSo) {
    // The enumerator's number also goes into the file name, giving each case its own path, such as
    // full0.flac or room2.flac.
    enum Writer { kStreamed, kDirect, kWhole };
    struct Case {
        const char* name;
        Writer writer;
        bool full;
    };
    const Case cases[] = {{"streamed, full", kStreamed, true}, {"direct, full", kDirect, true},
                          {"whole, full", kWhole, true},       {"streamed, room", kStreamed, false},
                          {"direct, room", kDirect, false},    {"whole, room", kWhole, false}};
    // Noise, which the encoder cannot shrink much: some 4000 bytes.
    std::vector<float> noise(2000);
    // A fixed seed makes the noise the same on each run; the unsigned arithmetic wraps modulo
    // 2^32.
    std::uint32_t seed = 12345;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        // The top 16 bits, shifted to -32768..32767, give values in [-1, 1). The first seed step
        // yields 1337, so the first sample is -31431 / 32768, about -0.959.
        v = static_cast<float>(static_cast<std::int32_t>(seed >> 16) - 32768) / 32768.0f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        const std::string path = folder_ / (std::string(c.full ? "full" : "room") + std::to_string(c.writer) + ".flac");
        bool failed = false;
        {
            // Declared outside the writer branches so that the limit outlives the close, where the
            // encoder's held frames are written.
            std::optional<test::FileSizeLimit> limit;
            if (c.full)
                limit.emplace(3000);
            if (c.writer == kWhole) {
                KxAudioFile file(path);
                ASSERT_TRUE(file.setupWrite(8000, 16, 1, 0));
                // Succeeds even in the full case, since the encoder still holds the frames; only
                // finishWrite can report the loss.
                ASSERT_TRUE(file.write(noise.data(), 2000));
                failed = !file.finishWrite();
                EXPECT_EQ(file.writeFailed(), failed);
            } else {
                auto* file = new StreamedAudioFileWrite(path, StreamedAudioFileWrite::kFLAC, 0, 8000, 16, 1, false);
                // Taken before the close request, since the file object must not be touched
                // afterwards.
                const auto outcome = file->outcome();
                file->write(noise.data(), 2000, c.writer == kDirect);
                IORequest::createCloseRequest(Streamer::instance(), file, c.writer == kDirect);
                // A streamed close happens on the disk thread, so the wait stays inside the
                // limit's scope; leaving earlier could give the close room again.
                for (int waited = 0; !outcome->closed.load() && waited < 10000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_TRUE(outcome->closed.load());
                failed = outcome->failed.load();
            }
        }
        EXPECT_EQ(failed, c.full);
        std::size_t lines = 0;
        for (const std::string& line : log.messages())
            lines += line.find("Error while writing " + path) != std::string::npos;
        EXPECT_EQ(lines, c.full ? 1u : 0u);
        if (!c.full)
            EXPECT_EQ(media_test_tools::runCommand("soxi -s '" + path + "'"), "2000\n");
    }
    EXPECT_TRUE(Streamer::instance().die(10000));
    Streamer::forgetInstance();
}

TEST_F(WriteFailureTest, PVOCHeadersThatCannotBeReadSafelyAreRefused) {
    // Builds a 56-byte header of 14 words; word 4 is then overwritten with the bits of a float
    // rate.
    const auto header = [](std::int32_t fftSize, std::int32_t frameBytes, std::int32_t dataSize) {
        std::int32_t words[14] = {517730, 56, dataSize, 36, 0, 1, fftSize, 1, frameBytes, 7, 0, 0, 1, 0};
        const float rate = 1000.0f;
        std::memcpy(&words[4], &rate, 4);
        std::string bytes(reinterpret_cast<const char*>(words), sizeof words);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        std::int32_t frames;
    };
    // FFT size 8 has 5 bins of two floats, so a frame is 40 bytes.
    const std::string oneFrame(4 * (8 + 2), '\0');
    // In the second case 12 bytes do match 4 * (1 + 2), so the FFT size itself is what gets
    // refused.
    const Case cases[] = {
        {"zero frame bytes", header(8, 0, 40) + oneFrame, false, 0},
        {"fft size 1", header(1, 12, 40) + oneFrame, false, 0},
        // The header claims 10 frames; the data holds one.
        {"frames beyond the data", header(8, 40, 400) + oneFrame, true, 1},
        {"negative data size reads to the end", header(8, 40, -1) + oneFrame + oneFrame, true, 2},
        {"short", std::string(20, '\0'), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PVOCFile file("x.pv");
        EXPECT_EQ(parsePVOC(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), file), c.accepted);
        if (c.accepted)
            EXPECT_EQ(file.numFrames, c.frames);
    }
    // Data format 4 (integers) is not taken, with its line.
    test::LogCapture log;
    std::string integers = header(8, 40, 40) + oneFrame;
    // Byte 12 is the low byte of word 3 on a little-endian machine, turning 36 into 4.
    integers[12] = 4;
    PVOCFile file("i.pv");
    EXPECT_FALSE(parsePVOC(reinterpret_cast<const std::uint8_t*>(integers.data()), integers.size(), file));
    EXPECT_TRUE(log.containsError("Vorbel currently only Supports PVA_FLOAT data format"));
}

// Pools are static and shared by the whole process, so they are emptied first for an exact count
// and again at the end.
TEST(IORequestPoolTest, APoolKeepsAtMostTwentyOneSpares) {
    IORequest::clearPools();
    std::vector<IORequest*> requests;
    for (int i = 0; i < 22; ++i) {
        auto* request = new IORequest();
        request->kind = IORequest::IO_WRITE;
        request->buffer = new float[4];
        requests.push_back(request);
    }
    for (int i = 0; i < 21; ++i)
        EXPECT_TRUE(IORequest::release(requests[static_cast<std::size_t>(i)]));
    // A refused release leaves the request with the caller, which must delete it.
    EXPECT_FALSE(IORequest::release(requests[21]));
    delete requests[21];
    EXPECT_EQ(IORequest::poolSize(IORequest::IO_WRITE), 21u);
    // A spare comes back with its buffer for the next recording.
    IORequest* again = IORequest::take(IORequest::IO_WRITE);
    EXPECT_NE(again->buffer, nullptr);
    delete again;
    IORequest::clearPools();
    EXPECT_EQ(IORequest::poolSize(IORequest::IO_WRITE), 0u);
}

} // namespace write_failure_test
} // namespace kestro
