// Every header the writers offer, read back by sox and by the system's own
// reader: the streamed writer's WAV (plain, extensible above 23 bits or 2
// channels, always extensible), AIFF, FLAC and W64 at 16, 24 and 32 bits,
// and the whole-file writer's WAV, AIFF and FLAC, for 1, 2 and 6 channels.
#include "engine/media/IORequest.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/StreamedAudioFileWrite.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "tests/engine/media/MediaTestTools.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kestro {
namespace written_header_test {

constexpr std::int64_t kFrames = 1001;

class WrittenHeaderTest : public media_test_tools::PoolFixture {
protected:
    void TearDown() override {
        if (Streamer* streamer = Streamer::get()) {
            EXPECT_TRUE(streamer->die(10000));
            Streamer::forgetInstance();
        }
        PoolFixture::TearDown();
    }
    static std::vector<float> frames(std::int32_t channels) {
        std::vector<float> v(static_cast<std::size_t>(kFrames * channels));
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 128.0f;
        return v;
    }
    // The frames sox and the factory find; a warning of sox fails the case,
    // but for one: sox looks for the extension size again after reading an
    // extensible fmt chunk whose samples are not PCM, and warns at the end
    // of a chunk that is whole.
    static void expectReadBack(const std::string& path, std::int32_t channels) {
        std::istringstream lines(media_test_tools::runCommand("soxi '" + path + "' 2>&1"));
        const bool extensibleFloat = fmtTag(path) == 0xFFFE && fmtSubTag(path) == 3;
        std::string line, warnings;
        std::int32_t soxChannels = 0;
        long long soxFrames = -1;
        while (std::getline(lines, line)) {
            if (line.find("WARN") != std::string::npos &&
                !(extensibleFloat && line == "soxi WARN wav: wave header missing extended part of fmt chunk"))
                warnings += line + "\n";
            if (line.rfind("Channels", 0) == 0)
                soxChannels = std::stoi(line.substr(line.find(':') + 1));
            if (line.rfind("Duration", 0) == 0)
                soxFrames = std::stoll(line.substr(line.find('=') + 1));
        }
        EXPECT_EQ(warnings, "");
        EXPECT_EQ(soxChannels, channels);
        EXPECT_EQ(soxFrames, kFrames);
        AudioFileInfo info;
        AudioFileHandle* handle = TAFL::Factory::instance().open(path, info, TAFL::Factory::kRead);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(info.frames, kFrames);
        EXPECT_EQ(info.channels, channels);
        std::vector<float> back(static_cast<std::size_t>((kFrames + 10) * channels));
        EXPECT_EQ(readAudioFrames(handle, back.data(), kFrames + 10), kFrames);
        closeAudioFileHandle(handle);
    }
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static unsigned half(const std::string& bytes, std::size_t at) {
        return at + 2 > bytes.size() ? 0u
                                     : static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                                             static_cast<unsigned char>(bytes[at + 1]) << 8);
    }
    // 0 for a file that is no WAV file.
    static unsigned fmtTag(const std::string& path) {
        const std::string bytes = bytesOf(path);
        return bytes.compare(8, 8, "WAVEfmt ") == 0 ? half(bytes, 20) : 0u;
    }
    static unsigned fmtSubTag(const std::string& path) { return half(bytesOf(path), 44); }
    // A WAV file's fmt chunk: 16 bytes for PCM, 18 with cbSize 0 for IEEE
    // float, 40 with cbSize 22 when extensible.
    static void expectFmtChunk(const std::string& path) {
        const std::string bytes = bytesOf(path);
        ASSERT_GT(bytes.size(), 38u);
        ASSERT_EQ(bytes.substr(12, 4), "fmt ");
        const auto half = [&](std::size_t at) { return WrittenHeaderTest::half(bytes, at); };
        const unsigned size = half(16), tag = half(20);
        switch (tag) {
        case 1: EXPECT_EQ(size, 16u); break;
        case 3:
            EXPECT_EQ(size, 18u);
            EXPECT_EQ(half(36), 0u);
            break;
        case 0xFFFE:
            EXPECT_EQ(size, 40u);
            EXPECT_EQ(half(36), 22u);
            break;
        default: ADD_FAILURE() << "format tag " << tag;
        }
    }
};

TEST_F(WrittenHeaderTest, StreamedFilesReadBackWhole) {
    struct Container {
        std::int32_t container;
        std::int32_t wavVariant;
        const char* extension;
    };
    const Container containers[] = {{StreamedAudioFileWrite::kWAV, 0, "wav"},   {StreamedAudioFileWrite::kWAV, 1, "wav"},
                                    {StreamedAudioFileWrite::kWAV, 2, "wav"},   {StreamedAudioFileWrite::kAIFF, 0, "aif"},
                                    {StreamedAudioFileWrite::kFLAC, 0, "flac"}, {StreamedAudioFileWrite::kW64, 0, "w64"}};
    for (const Container& c : containers)
        for (const std::int32_t bits : {16, 24, 32})
            for (const std::int32_t channels : {1, 2, 6}) {
                const std::string name = std::to_string(c.wavVariant) + "_" + std::to_string(bits) + "_" +
                                         std::to_string(channels) + "." + c.extension;
                SCOPED_TRACE(name);
                const std::string path = folder_ / name;
                auto* file = new StreamedAudioFileWrite(path, c.container, c.wavVariant, 44100, bits, channels, false);
                const auto samples = frames(channels);
                // Streamed in two parts: the header is written again after each.
                file->write(samples.data(), 500 * channels, true);
                file->write(samples.data() + 500 * channels, static_cast<std::uint32_t>((kFrames - 500) * channels), true);
                const auto outcome = file->outcome();
                IORequest::createCloseRequest(Streamer::instance(), file, true);
                EXPECT_FALSE(outcome->failed.load());
                expectReadBack(path, channels);
                if (c.container == StreamedAudioFileWrite::kWAV)
                    expectFmtChunk(path);
            }
}

TEST_F(WrittenHeaderTest, WholeFilesReadBackWhole) {
    for (const char* extension : {"wav", "aif", "flac"})
        for (const std::int32_t wavex : {0, 1, 2})
            for (const std::int32_t bits : {16, 24, 32})
                for (const std::int32_t channels : {1, 2, 6}) {
                    if (wavex > 0 && std::string(extension) != "wav")
                        continue;
                    const std::string name = std::to_string(wavex) + "_" + std::to_string(bits) + "_" +
                                             std::to_string(channels) + "." + extension;
                    SCOPED_TRACE(name);
                    const std::string path = folder_ / name;
                    {
                        KxAudioFile file(path);
                        ASSERT_TRUE(file.setupWrite(48000, bits, channels, wavex));
                        const auto samples = frames(channels);
                        EXPECT_TRUE(file.write(samples.data(), kFrames));
                        EXPECT_TRUE(file.finishWrite());
                    }
                    expectReadBack(path, channels);
                    if (std::string(extension) == "wav")
                        expectFmtChunk(path);
                }
}

// A file continued by a later take keeps the fmt chunk's extension: the
// library writes its own fmt chunk again with a PAD chunk where the room
// was, which gives the two bytes back.
TEST_F(WrittenHeaderTest, AContinuedFloatWavKeepsItsExtension) {
    const std::string path = folder_ / "continued.wav";
    for (int take = 0; take < 3; ++take) {
        auto* file = new StreamedAudioFileWrite(path, StreamedAudioFileWrite::kWAV, 0, 44100, 32, 2, take > 0);
        const auto samples = frames(2);
        file->write(samples.data(), static_cast<std::uint32_t>(kFrames * 2), true);
        IORequest::createCloseRequest(Streamer::instance(), file, true);
        expectFmtChunk(path);
    }
    EXPECT_EQ(media_test_tools::runCommand("soxi -s '" + path + "' 2>&1"), std::to_string(3 * kFrames) + "\n");
}

} // namespace written_header_test
} // namespace kestro
