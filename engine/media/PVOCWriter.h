#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Frames to write as a phase-vocoder analysis file: `frames` rows of
// fftSize / 2 magnitudes (as the spectral planes hold them, not yet scaled
// by the FFT size) and as many frequencies in Hz, row after row.
struct PVOCFrames {
    float sampleRate = 44100.0f;
    std::int32_t fftSize = 0;
    std::int32_t frames = 0;
    const float* magnitudes = nullptr;
    const float* frequencies = nullptr;
};

// The whole file as parsePVOC (PVOCHeader.h) reads it: the 56-byte Csound
// header, then per frame fftSize / 2 + 1 little-endian float pairs
// (magnitude x fftSize, frequency), the last pair 0 and half the rate.
// Empty when fftSize is below 2 or odd, or frames is below 1.
std::vector<std::uint8_t> encodePVOC(const PVOCFrames& frames);

// Writes encodePVOC's bytes to path (a file-system path), replacing a file
// there. False, with an error line, when nothing could be encoded or the
// file could not be created, written or closed completely; a partial file
// is removed. Not the render thread.
bool writePVOCFile(const std::string& path, const PVOCFrames& frames);

} // namespace kestro
