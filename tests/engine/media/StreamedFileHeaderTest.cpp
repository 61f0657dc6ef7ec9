// Streamed reading of files whose header sizes the blocks: the rate field
// (any 32-bit value) and the channel count decide the buffers, never more
// than the file and the 32-bit sizes that address them can hold.
#include "engine/media/IORequest.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/media/Streamer.h"
#include "tests/engine/media/MediaTestTools.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace kestro {
namespace streamed_file_header_test {

// A canonical WAV header: PCM (tag 1) or float (tag 3), dataBytes of data.
std::string wavHeader(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                      std::uint32_t dataBytes) {
    std::string out;
    const auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t frameBytes = channels * (bits / 8u);
    out += "RIFF";
    put(36u + dataBytes, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(tag, 2);
    put(channels, 2);
    put(rate, 4);
    put(static_cast<std::uint64_t>(rate) * frameBytes, 4);
    put(frameBytes, 2);
    put(bits, 2);
    out += "data";
    put(dataBytes, 4);
    return out;
}

class StreamedFileHeaderTest : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        streamer_ = &Streamer::instance();
    }
    void TearDown() override {
        EXPECT_TRUE(streamer_->die(10000));
        Streamer::forgetInstance();
        PoolFixture::TearDown();
    }
    void close(StreamedAudioFileRead* file) {
        const std::string path = file->path;
        IORequest::createCloseRequest(*streamer_, file, false);
        for (int i = 0; i < 6000 && streamer_->isFileOpenedInRead(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(streamer_->isFileOpenedInRead(path));
    }
    Streamer* streamer_ = nullptr;
};

// 100 frames claiming a rate of up to 2^31 - 1 Hz: one block of the file's
// frames, in a buffer that holds them, where a block of one second at that
// rate wrapped the buffer's 32-bit size (126 bytes for 200 of samples) and
// needed a read buffer of gigabytes.
TEST_F(StreamedFileHeaderTest, AHugeRateMakesOneBlockOfTheFile) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
    };
    const Case cases[] = {{2147483647u, 1}, {2147483600u, 2}, {1073741824u, 1}, {1000u, 1}};
    constexpr std::uint32_t kFrames = 100, kPreRoll = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string bytes = wavHeader(1, c.channels, c.rate, 16, kFrames * c.channels * 2);
        for (std::uint32_t f = 0; f < kFrames; ++f)
            for (std::uint32_t k = 0; k < c.channels; ++k) {
                const auto v = static_cast<std::int16_t>(100 * f - 300 * k);
                bytes.append(reinterpret_cast<const char*>(&v), 2);
            }
        const std::string path = folder_ / "rate.wav";
        media_test_tools::writeBytes(path, bytes);
        auto* file = new StreamedAudioFileRead(path, kPreRoll);
        ASSERT_EQ(file->blockCount(), 1);
        EXPECT_EQ(file->blockFrames(), std::min<std::uint32_t>(c.rate, kFrames));
        StreamBuffer* block = file->readBuffer(0, false, false);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->validFrames, kFrames);
        EXPECT_GE(block->size, std::uint64_t{kPreRoll + block->blockFrames} * c.channels * 2);
        for (std::uint32_t k = 0; k < c.channels; ++k)
            for (std::uint32_t f = 0; f < kFrames; ++f)
                ASSERT_EQ(block->sample(k, f), static_cast<float>(100.0 * f - 300.0 * k) / 32768.0f) << k << ":" << f;
        streamer_->returnBuffer(file, 0, false);
        close(file);
    }
}

// A header claiming more channels than a player has outputs over a few
// frames of data: the block buffers hold the channels a player can play,
// so the pre-roll of a 512-frame block (8196 frames) of 1024 float channels
// no longer takes 33,579,008 bytes for a file of 8 KB.
TEST_F(StreamedFileHeaderTest, AWideFileKeepsTheChannelsAPlayerPlays) {
    struct Case {
        std::uint16_t channels;
        std::uint16_t bits;
    };
    const Case cases[] = {{1024, 32}, {1024, 16}, {65, 16}, {64, 32}};
    constexpr std::uint32_t kFrames = 2, kPreRoll = 512 * 16 + 4, kKept = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + std::to_string(c.bits) + " bits");
        const std::uint32_t bytesPerSample = c.bits / 8u;
        std::string bytes = wavHeader(c.bits == 32 ? 3 : 1, c.channels, 48000, c.bits,
                                      kFrames * c.channels * bytesPerSample);
        const auto value = [](std::uint32_t f, std::uint32_t k) { return 1000.0f * f - 10.0f * k; };
        for (std::uint32_t f = 0; f < kFrames; ++f)
            for (std::uint32_t k = 0; k < c.channels; ++k) {
                if (c.bits == 32) {
                    const float v = value(f, k) / 32768.0f;
                    bytes.append(reinterpret_cast<const char*>(&v), 4);
                } else {
                    const auto v = static_cast<std::int16_t>(value(f, k));
                    bytes.append(reinterpret_cast<const char*>(&v), 2);
                }
            }
        const std::string path = folder_ / "wide.wav";
        media_test_tools::writeBytes(path, bytes);
        auto* file = new StreamedAudioFileRead(path, kPreRoll);
        EXPECT_EQ(file->info.channels, c.channels);
        StreamBuffer* block = file->readBuffer(0, false, false);
        ASSERT_NE(block, nullptr);
        const std::uint32_t kept = std::min<std::uint32_t>(c.channels, kKept);
        EXPECT_EQ(block->channels, kept);
        EXPECT_EQ(block->size, std::uint64_t{kPreRoll + kFrames} * bytesPerSample * kept);
        EXPECT_EQ(block->validFrames, kFrames);
        for (std::uint32_t k = 0; k < kept; ++k)
            for (std::uint32_t f = 0; f < kFrames; ++f)
                ASSERT_EQ(block->sample(k, f), value(f, k) / 32768.0f) << k << ":" << f;
        streamer_->returnBuffer(file, 0, false);
        close(file);
    }
}

// 1024 channels of floats for 2^20 frames at 2^20 Hz (a sparse file): one
// block's buffer is 2^32 bytes and more, which its 32-bit size cannot hold.
// The file is refused where its buffer was sized 262,144 bytes and read
// past.
TEST_F(StreamedFileHeaderTest, ABlockBeyondThirtyTwoBitsIsRefused) {
    constexpr std::uint32_t kFrames = 1u << 20;
    constexpr std::uint16_t kChannels = 1024;
    const std::uint64_t dataBytes = std::uint64_t{kFrames} * kChannels * 4;
    const std::string path = folder_ / "wide.wav";
    // The RIFF sizes hold 32 bits: the data chunk claims the most it can.
    media_test_tools::writeBytes(path, wavHeader(3, kChannels, kFrames, 32, 0xFFFFFFFFu - 36u));
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(44 + dataBytes)), 0);
    ::close(fd);
    try {
        StreamedAudioFileRead file(path, 64);
        ADD_FAILURE() << "streamed a block of " << dataBytes << " bytes";
    } catch (const AudioFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening file header: " + path);
    }
    EXPECT_FALSE(streamer_->isFileOpenedInRead(path));
}

} // namespace streamed_file_header_test
} // namespace kestro
