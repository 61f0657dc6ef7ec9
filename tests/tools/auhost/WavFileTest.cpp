#include "tools/auhost/lib/WavFile.h"
#include "tools/auhost/lib/WavWriter.h"

#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestro::auhost {
namespace wav_file_test {

std::uint32_t littleWord(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

std::string wavTestPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("auhost-wav-") + name)).string();
}

// Float data in WAV asks for the fmt chunk with its extension size and a
// fact chunk with the frame count; readers such as sox warn otherwise.
TEST(WavFileTest, FloatFilesCarryTheFullFmtChunkAndAFactChunk) {
    WavFile wav;
    wav.sampleRate = 48000;
    wav.channels = {{0.5f, -0.25f, 0.125f, 1.0f, -1.0f}, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}};
    const std::string path = wavTestPath("fmt.wav");
    std::string error;
    ASSERT_TRUE(wav.write(path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 12u + 8 + 18 + 8 + 4 + 8 + 40);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(littleWord(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(littleWord(bytes, 16), 18u);
    EXPECT_EQ(littleWord(bytes, 20) & 0xFFFF, 3u);       // IEEE float
    EXPECT_EQ(littleWord(bytes, 20) >> 16, 2u);          // channels
    EXPECT_EQ(littleWord(bytes, 24), 48000u);
    EXPECT_EQ(littleWord(bytes, 28), 48000u * 8);
    EXPECT_EQ(littleWord(bytes, 32), 8u | (32u << 16));  // block align, bits
    EXPECT_EQ(littleWord(bytes, 36) & 0xFFFF, 0u);       // no extension
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(littleWord(bytes, 42), 4u);
    EXPECT_EQ(littleWord(bytes, 46), 5u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(littleWord(bytes, 54), 40u);

    WavFile back;
    std::string warning;
    ASSERT_TRUE(WavFile::read(path, back, error, &warning)) << error;
    EXPECT_TRUE(warning.empty()) << warning;
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.channels, wav.channels);
    std::filesystem::remove(path);
}

// A file written block by block while rendering, across several of the
// writer's buffers and with a channel of silence given as null, holds the
// same bytes as the whole file written at once.
TEST(WavFileTest, AFileWrittenInBlocksIsTheFileWrittenAtOnce) {
    const std::size_t frames = 2 * WavWriter::kBufferFrames + 777;
    WavFile whole;
    whole.sampleRate = 44100;
    whole.channels.assign(3, std::vector<float>(frames, 0.0f));
    for (std::size_t f = 0; f < frames; ++f) {
        whole.channels[0][f] = static_cast<float>(f % 1000) / 1000.0f - 0.5f;
        whole.channels[2][f] = -static_cast<float>(f % 77) / 77.0f;
    }
    const kestro::test::TempFolder folder;
    const std::string atOnce = folder / "whole.wav";
    const std::string inBlocks = folder / "blocks.wav";
    std::string error;
    ASSERT_TRUE(whole.write(atOnce, error)) << error;
    WavWriter writer;
    ASSERT_TRUE(writer.open(inBlocks, 44100, 3, error)) << error;
    for (std::size_t start = 0, block = 1; start < frames; start += block, block = block * 3 % 1021 + 1) {
        block = std::min(block, frames - start);
        const float* channels[3] = {whole.channels[0].data() + start, nullptr, whole.channels[2].data() + start};
        writer.append(channels, block);
    }
    EXPECT_EQ(writer.frames(), frames);
    ASSERT_TRUE(writer.close(error)) << error;
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(bytes(atOnce) == bytes(inBlocks));
}

// The file never grows past the data its header can announce: a block
// that would cross the limit keeps the frames that fit and close fails;
// one that ends on the limit is written whole.
TEST(WavFileTest, AFileStopsAtTheLengthItsHeaderCanAnnounce) {
    struct Case {
        const char* what;
        std::size_t fitting;  // stereo frames the limit holds
        bool closes;
    };
    const Case cases[] = {{"the second block crosses the limit", 100, false}, {"it ends on the limit", 128, true}};
    const std::vector<float> left(64, 0.25f), right(64, -0.5f);
    const float* block[2] = {left.data(), right.data()};
    const kestro::test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "limit.wav";
        WavWriter writer(c.fitting * 2 * 4);
        std::string error;
        ASSERT_TRUE(writer.open(path, 48000, 2, error)) << error;
        writer.append(block, 64);
        writer.append(block, 64);
        EXPECT_EQ(writer.frames(), std::min<std::size_t>(c.fitting, 128));
        EXPECT_EQ(writer.close(error), c.closes);
        if (!c.closes) {
            EXPECT_EQ(error, "cannot write " + path + ": too long for a WAV file");
            continue;
        }
        WavFile back;
        std::string warning;
        ASSERT_TRUE(WavFile::read(path, back, error, &warning)) << error;
        EXPECT_TRUE(warning.empty()) << warning;
        ASSERT_EQ(back.frames(), 128u);
        EXPECT_EQ(back.channels[1][127], -0.5f);
    }
}

// A render announced longer than the header can say is refused before it
// runs, and the file there before stays as it was.
TEST(WavFileTest, ARenderTooLongForTheHeaderIsRefusedAtOpen) {
    const kestro::test::TempFolder folder;
    const std::string path = folder / "long.wav";
    std::ofstream(path) << "earlier";
    struct Case {
        std::uint32_t channels;
        std::uint64_t frames;
        bool opens;
    };
    // A limit of 800 bytes: 100 stereo frames, 200 mono, 33 of 6 channels.
    const Case cases[] = {{2, 100, true}, {2, 101, false}, {1, 200, true}, {1, 201, false},
                          {6, 33, true},  {6, 34, false},  {2, std::uint64_t{1} << 34, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
        WavWriter writer(800);
        std::string error;
        EXPECT_EQ(writer.open(path, 48000, c.channels, error, c.frames), c.opens) << error;
        if (!c.opens)
            EXPECT_EQ(error, "cannot write " + path + ": " + std::to_string(c.frames) + " frames of " +
                                 std::to_string(c.channels) + " channels are too long for a WAV file (it holds " +
                                 std::to_string(800 / (4 * c.channels)) + ")");
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A full disk is named as the reason, though the calls between the failed
// write and the close (the render's) leave errno as they like.
TEST(WavFileTest, AFullDiskIsTheReasonCloseGives) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const std::vector<float> left(WavWriter::kBufferFrames, 0.25f), right(WavWriter::kBufferFrames, -0.5f);
    const float* block[2] = {left.data(), right.data()};
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open("/dev/full", 48000, 2, error)) << error;
    writer.append(block, WavWriter::kBufferFrames);
    errno = 0;
    EXPECT_FALSE(writer.close(error));
    EXPECT_EQ(error, std::string("cannot write /dev/full: ") + std::strerror(ENOSPC));
}

// A WAV written over an earlier one on a disk that fills, at once or in
// blocks, or a render that ends before the close, keeps the earlier file
// and leaves nothing beside it.
TEST(WavFileTest, AWriteThatFailsKeepsTheEarlierFile) {
    enum How { AtOnce, InBlocks, NeverClosed };
    const kestro::test::TempFolder folder;
    const std::string path = folder / "take.wav";
    WavFile earlier;
    earlier.channels = {std::vector<float>(100, 0.5f)};
    std::string error;
    ASSERT_TRUE(earlier.write(path, error)) << error;
    const auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string old = bytes();
    const std::vector<float> left(WavWriter::kBufferFrames, 0.25f), right(WavWriter::kBufferFrames, -0.5f);
    const float* block[2] = {left.data(), right.data()};
    for (const How how : {AtOnce, InBlocks, NeverClosed}) {
        SCOPED_TRACE(how);
        bool written = true;
        {
            const kestro::test::FileSizeLimit full(how == NeverClosed ? 1 << 30 : 4096);
            if (how == AtOnce) {
                WavFile wav;
                wav.channels = {left, right};
                written = wav.write(path, error);
            } else {
                WavWriter writer;
                ASSERT_TRUE(writer.open(path, 48000, 2, error)) << error;
                writer.append(block, WavWriter::kBufferFrames);
                written = how == InBlocks && writer.close(error);
            }
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(bytes() == old);  // the bytes, not shown
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(WavFileTest, AFileThatEndsEarlyIsReadAsFarAsItGoesWithAWarning) {
    WavFile wav;
    wav.channels = {std::vector<float>(100, 0.5f)};
    const std::string path = wavTestPath("short.wav");
    std::string error;
    ASSERT_TRUE(wav.write(path, error)) << error;
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 30 * 4);
    WavFile back;
    std::string warning;
    ASSERT_TRUE(WavFile::read(path, back, error, &warning)) << error;
    EXPECT_EQ(back.frames(), 70u);
    EXPECT_EQ(warning, path + " ends early: 70 frames read of 100 announced");
    std::filesystem::remove(path);
}

} // namespace wav_file_test
} // namespace kestro::auhost
