#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace kestro {

// The file description exchanged with both audio-file back ends. Its first
// 28 bytes are libsndfile's SF_INFO; the caller owns it and zero-fills it
// before opening (for writing it sets rate, channels and format first).
struct AudioFileLoop {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t playCount = 0;
    std::int8_t mode = 0; // 0 none, 1 forward, 2 backward, 3 alternating
    std::uint8_t padding[7] = {};
};

struct AudioFileInfo {
    std::int64_t frames = 0;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t format = 0;
    std::int32_t sections = 0;
    std::int32_t seekable = 0;
    std::uint8_t reserved0[65 - 28] = {};
    std::int8_t baseNote = 0;
    std::int8_t detune = 0;
    std::int8_t lowKey = 0;
    std::int8_t highKey = 0;
    std::int8_t lowVelocity = 0;
    std::int8_t highVelocity = 0;
    std::uint8_t loopCount = 0;
    std::int32_t gain = 0;
    std::uint8_t reserved1[320 - 76] = {};
    // The TAFL back end's 256-byte format description shares bytes 576..831
    // with the loops 8..15; never both apply to one file.
    AudioFileLoop loops[16];

    char* formatDescription() { return reinterpret_cast<char*>(this) + 576; }
};

static_assert(sizeof(AudioFileLoop) == 32);
static_assert(offsetof(AudioFileInfo, frames) == 0 && offsetof(AudioFileInfo, sampleRate) == 8);
static_assert(offsetof(AudioFileInfo, channels) == 12 && offsetof(AudioFileInfo, format) == 16);
static_assert(offsetof(AudioFileInfo, seekable) == 24 && offsetof(AudioFileInfo, baseNote) == 65);
static_assert(offsetof(AudioFileInfo, loopCount) == 71 && offsetof(AudioFileInfo, gain) == 72);
static_assert(offsetof(AudioFileInfo, loops) == 320 && sizeof(AudioFileInfo) == 832);

// Which back end owns an open file.
enum AudioBackEndKind : std::int32_t { kBackEndNone = 0, kBackEndSndfile = 1000, kBackEndTAFL = 2000 };

// An open audio file. Made by TAFL::Factory::open, freed by
// closeAudioFileHandle; used by one thread at a time.
struct AudioFileHandle {
    std::uint64_t word = 1;
    float* scratchArray = nullptr;    // new[]'d by a user, freed on close
    float** scratchPointer = nullptr; // new'd pointer to a new[]'d block
    std::int32_t kind = kBackEndNone;
    void* backEnd = nullptr; // SNDFILE* or the TAFL handle
};

// Thrown when a streamed file cannot be opened.
class AudioFileException : public std::exception {
public:
    explicit AudioFileException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace kestro
