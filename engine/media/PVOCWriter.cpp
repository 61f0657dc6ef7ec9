/*
 * Encodes spectral frames as a Csound phase-vocoder file in memory and saves the result.
 * encodePVOC writes the header words and then the frames through the little-endian helpers;
 * writePVOCFile hands the finished bytes to the safe file writer, so nothing touches the disk
 * unless the encoding gave something.
 */
#include "engine/media/PVOCWriter.h"

#include "engine/media/PVOCHeader.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <cstring>

namespace kestro {

namespace {
namespace pvoc_writer {

// Every field goes out byte by byte, least significant first, so the file
// is the same on any processor.
void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}

void putInt(std::vector<std::uint8_t>& out, std::int32_t value) { putWord(out, static_cast<std::uint32_t>(value)); }

// Copies the float's bits into an integer, so that it goes out in the same byte order as the
// integer fields.
void putFloat(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    putWord(out, word);
}

// These three must match the data format, frame format and frequency format that parsePVOC
// accepts, or the files written here could not be read back.
constexpr std::int32_t kPVAFloat = 36;
constexpr std::int32_t kPVAPVOC = 7;
constexpr std::int32_t kPVALin = 1;

} // namespace pvoc_writer
} // namespace

std::vector<std::uint8_t> encodePVOC(const PVOCFrames& f) {
    using namespace pvoc_writer;
    std::vector<std::uint8_t> out;
    // Null arrays are refused like bad sizes, and the empty result is the only sign of failure.
    if (f.fftSize < 2 || f.fftSize % 2 != 0 || f.frames < 1 || !f.magnitudes || !f.frequencies)
        return out;
    const std::int32_t bins = f.fftSize / 2;
    // One more pair than there are bins, at 8 bytes a pair: an FFT size of 1024 gives 512 bins and
    // 4104 bytes.
    const std::int32_t frameBytes = f.fftSize * 4 + 8;
    const float nyquist = f.sampleRate * 0.5f;
    out.reserve(PVOCHeader::kSize + static_cast<std::size_t>(frameBytes) * static_cast<std::size_t>(f.frames));
    // The words from here to info follow the field order of PVOCHeader, which the parser copies
    // straight over them; adding or moving one would shift all the later fields.
    putInt(out, PVOCHeader::kCsoundMagic);
    putInt(out, static_cast<std::int32_t>(PVOCHeader::kSize));
    putInt(out, f.frames * frameBytes);
    putInt(out, kPVAFloat);
    putFloat(out, f.sampleRate);
    putInt(out, 1);  // channels
    putInt(out, f.fftSize);
    putInt(out, f.fftSize / f.frames);  // frame increment
    putInt(out, frameBytes);
    putInt(out, kPVAPVOC);
    putFloat(out, 0.0f);
    putFloat(out, nyquist);
    putInt(out, kPVALin);
    putInt(out, 0);  // info
    const auto scale = static_cast<float>(f.fftSize);
    for (std::int32_t k = 0; k < f.frames; ++k) {
        // Input rows lie fftSize / 2 floats apart, unlike the wider rows of a PVOCFile.
        const float* magnitudes = f.magnitudes + static_cast<std::size_t>(k) * static_cast<std::size_t>(bins);
        const float* frequencies = f.frequencies + static_cast<std::size_t>(k) * static_cast<std::size_t>(bins);
        for (std::int32_t j = 0; j < bins; ++j) {
            // The parser divides by the FFT size again, so a magnitude of 0.5 at size 1024 is
            // stored as 512 and read back as 0.5.
            putFloat(out, scale * magnitudes[j]);
            putFloat(out, frequencies[j]);
        }
        // Closes the frame with the Nyquist pair, which the input does not hold but the frame
        // length counts.
        putFloat(out, 0.0f);
        putFloat(out, nyquist);
    }
    return out;
}

bool writePVOCFile(const std::string& path, const PVOCFrames& frames) {
    const std::vector<std::uint8_t> bytes = encodePVOC(frames);
    if (bytes.empty()) {
        TraceLog::errorf("PVOC: nothing to write to %s (FFT size %d, %d frames)", path.c_str(),
                         static_cast<int>(frames.fftSize), static_cast<int>(frames.frames));
        return false;
    }
    // Written beside the file and renamed over it, so that a save that fails
    // keeps the file saved there before; the helper logs why.
    return writeFileSafely(path, bytes.data(), bytes.size(), &bytes);
}

} // namespace kestro
