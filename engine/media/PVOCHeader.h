#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestro {

class PVOCFile;

// The 56-byte header of a Csound (or SoundHack) phase-vocoder analysis
// file: 14 words, the magic deciding the variant and byte order.
struct PVOCHeader {
    static constexpr std::int32_t kCsoundMagic = 517730;
    static constexpr std::int32_t kSoundHackMagic = 1165124197;
    static constexpr std::int32_t kCsoundMagicSwapped = 1659242240;
    static constexpr std::int32_t kSoundHackMagicSwapped = 1700950597;
    static constexpr std::size_t kSize = 56;

    std::int32_t magic = 0;
    std::int32_t headerSize = 0;
    std::int32_t dataSize = 0;
    std::int32_t dataFormat = 0;
    float sampleRate = 0.0f;
    std::int32_t channels = 0;
    std::int32_t frameSize = 0;
    std::int32_t frameIncrement = 0;
    std::int32_t frameBytes = 0;
    std::int32_t frameFormat = 0;
    float minFrequency = 0.0f;
    float maxFrequency = 0.0f;
    std::int32_t frequencyFormat = 0;
    char info[4] = {};
};
static_assert(sizeof(PVOCHeader) == PVOCHeader::kSize);

// Fills file from the bytes of a whole PVOC file (header and data). Logs
// and returns false for what it refuses: unknown magic, unsupported
// formats, an FFT size below 2 or a frame size in bytes of 0 or less.
// Never takes more frames than the data holds.
bool parsePVOC(const std::uint8_t* bytes, std::size_t size, PVOCFile& file);
// Reads the header of the regular file at path and the data size it gives
// (to the end when negative), and parses them; "Unable to load " when it is
// no regular file or cannot be opened.
bool readPVOCFile(const std::string& path, PVOCFile& file);

} // namespace kestro
