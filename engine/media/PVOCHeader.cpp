/*
 * Reads a phase-vocoder file from disk and turns its bytes into the rows of a PVOCFile.
 * readPVOCFile reads the header first, lets bytesWanted work out from it how much more to read,
 * and passes the whole buffer to parsePVOC. That checks the header, brings it to the host's byte
 * order, limits the frame count to the data present, and only then sizes and fills the arrays.
 */
#include "engine/media/PVOCHeader.h"

#include "engine/media/PVOCFile.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

namespace kestro {

namespace {
// Reverses the four bytes: 517730 is 0x0007E662 and becomes 0x62E60700, which is 1659242240, the
// swapped Csound magic.
std::uint32_t swapWord(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

// Swaps while the value is still an integer, since a float with its bytes in the wrong order need
// not survive being copied as a float. The memcpy calls also avoid any alignment demand on the
// pointer.
float wordAsFloat(const std::uint8_t* at, bool swapped) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    if (swapped)
        word = swapWord(word);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

namespace pvoc_header {
// How much of a file of fileSize bytes the parse reads: the header and the
// data size it gives, or to the end when that is negative; only the header
// when the magic is none the parse takes.
std::size_t bytesWanted(const std::vector<std::uint8_t>& header, std::uint64_t fileSize) {
    // A file shorter than the header asks for nothing more; parsePVOC then refuses it by its size.
    if (header.size() < PVOCHeader::kSize)
        return header.size();
    std::int32_t magic = 0;
    std::uint32_t dataSize = 0;
    std::memcpy(&magic, header.data(), 4);
    std::memcpy(&dataSize, header.data() + 8, 4);
    switch (magic) {
    case PVOCHeader::kCsoundMagic:
    case PVOCHeader::kSoundHackMagic: break;
    case PVOCHeader::kCsoundMagicSwapped:
    case PVOCHeader::kSoundHackMagicSwapped: dataSize = swapWord(dataSize); break;
    default: return PVOCHeader::kSize;
    }
    std::uint64_t wanted = fileSize;
    // Added in 64 bits so a large data size cannot wrap. A data size of 8000 in a file of 10000
    // bytes gives 8056; in a file of 5000 bytes it gives 5000.
    if (static_cast<std::int32_t>(dataSize) >= 0)
        wanted = std::min<std::uint64_t>(fileSize, PVOCHeader::kSize + std::uint64_t{dataSize});
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, std::numeric_limits<std::size_t>::max()));
}
} // namespace pvoc_header
} // namespace

bool parsePVOC(const std::uint8_t* bytes, std::size_t size, PVOCFile& file) {
    if (size < PVOCHeader::kSize) {
        TraceLog::error("This is neither a CSound PVOC or SoundHack file!");
        return false;
    }
    PVOCHeader header;
    std::memcpy(&header, bytes, PVOCHeader::kSize);
    bool swapped = false;
    switch (header.magic) {
    case PVOCHeader::kCsoundMagic: TraceLog::info("CSound file!"); break;
    case PVOCHeader::kSoundHackMagic: TraceLog::info("SoundHack file!"); break;
    case PVOCHeader::kCsoundMagicSwapped:
    case PVOCHeader::kSoundHackMagicSwapped: swapped = true; break;
    default: TraceLog::error("This is neither a CSound PVOC or SoundHack file!"); return false;
    }
    // Swaps the first 13 words, floats included, and leaves the four info characters in their
    // order. The checks below need the fields in host order.
    if (swapped) {
        std::uint32_t words[13];
        std::memcpy(words, &header, sizeof words);
        for (std::uint32_t& w : words)
            w = swapWord(w);
        std::memcpy(static_cast<void*>(&header), words, sizeof words);
    }
    if (header.frameFormat != 7) {
        TraceLog::error("Vorbel currently only Supports PVA_PVOC frame format");
        return false;
    }
    if (header.dataFormat != 36) {
        TraceLog::error("Vorbel currently only Supports PVA_FLOAT data format");
        return false;
    }
    if (header.frequencyFormat != 1) {
        TraceLog::error("Vorbel currently only Supports PVA_LIN freq format");
        return false;
    }
    // A zero frame size would divide by zero and a tiny FFT size gives no bins.
    if (header.frameBytes <= 0 || header.frameSize < 2) {
        TraceLog::errorf("PVOC header refused: frame size %d, frame bytes %d", static_cast<int>(header.frameSize),
                         static_cast<int>(header.frameBytes));
        return false;
    }
    const std::size_t available = size - PVOCHeader::kSize;
    // A negative size means all that follows the header; a size larger than that is cut to it.
    std::size_t dataSize = header.dataSize < 0 ? available : static_cast<std::size_t>(header.dataSize);
    if (dataSize > available)
        dataSize = available;
    // Rounds down to whole 4-byte floats, so 4103 becomes 4100.
    dataSize &= ~std::size_t(3);
    // A frame is stored as fftSize / 2 + 1 pairs of magnitude and frequency: an FFT size of 1024
    // gives 513 pairs, or 1026 floats.
    const std::size_t frameFloats = static_cast<std::size_t>(header.frameSize) + 2;
    // The header's own frame size gives a first count, which the real frame length then limits.
    // With 10000 data bytes, an FFT size of 1024 and a claimed 1000 bytes per frame, this gives
    // 10, but 2500 floats hold only 2 frames of 1026.
    std::size_t frames = dataSize / static_cast<std::size_t>(header.frameBytes);
    // Frames the header claims beyond what was read are not taken.
    frames = std::min(frames, dataSize / 4 / frameFloats);
    // numFrames is a signed 32-bit field, so the count must fit before the cast.
    if (frames > 0x7FFFFFFF)
        frames = 0x7FFFFFFF;
    file.fftSize = header.frameSize;
    file.sampleRate = header.sampleRate;
    file.numFrames = static_cast<std::int32_t>(frames);
    // A header without a complete frame is accepted with both arrays left null. It has to return
    // here because allocate refuses a count of 0.
    if (frames == 0)
        return true;
    if (!file.allocate()) {
        TraceLog::error("PVOC: cannot allocate the frames of " + file.path);
        return false;
    }
    const std::uint8_t* data = bytes + PVOCHeader::kSize;
    // Undoes the factor of fftSize the stored magnitudes carry; frequencies are taken as they are.
    const float scale = 1.0f / static_cast<float>(file.fftSize);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* frame = data + f * frameFloats * 4;
        // Each pair takes 8 bytes, magnitude first. Stopping at fftSize / 2 leaves out the last
        // pair, the Nyquist bin.
        for (std::int32_t j = 0; j < file.fftSize / 2; ++j) {
            file.magnitudes[f][j] = wordAsFloat(frame + 8 * j, swapped) * scale;
            file.frequencies[f][j] = wordAsFloat(frame + 8 * j + 4, swapped);
        }
    }
    return true;
}

bool readPVOCFile(const std::string& path, PVOCFile& file) {
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    // Only a regular file: a folder reads as endlessly long and a FIFO would
    // hold the open for good.
    struct stat status {};
    if (::stat(systemPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        TraceLog::error("Unable to load " + path + " (not a regular file)");
        return false;
    }
    FILE* stream = std::fopen(systemPath.c_str(), "rb");
    if (!stream) {
        TraceLog::error("Unable to load " + path);
        return false;
    }
    std::vector<std::uint8_t> bytes(PVOCHeader::kSize);
    // Shrinks to what was really read, so the size tells bytesWanted and parsePVOC about a short
    // file.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
    // The header and the data it gives: bytes past them are never read, so
    // a file of any size costs no more than its frames.
    const std::size_t wanted = pvoc_header::bytesWanted(bytes, static_cast<std::uint64_t>(status.st_size));
    bool read = true;
    if (wanted > bytes.size()) {
        // Resizing to a size taken from the file can throw; catching it here lets the stream still
        // be closed below.
        try {
            const std::size_t had = bytes.size();
            bytes.resize(wanted);
            // Continues where the header read stopped and drops the unfilled tail if the file gave
            // fewer bytes than expected.
            bytes.resize(had + std::fread(bytes.data() + had, 1, wanted - had, stream));
        } catch (const std::exception&) {
            TraceLog::errorf("PVOC: cannot hold the %llu bytes of %s", static_cast<unsigned long long>(wanted),
                             path.c_str());
            read = false;
        }
    }
    std::fclose(stream);
    return read && parsePVOC(bytes.data(), bytes.size(), file);
}

} // namespace kestro
