#pragma once

#include "engine/media/MediaFile.h"

#include <cstdint>
#include <string>

namespace kestro {

// The frames of a phase-vocoder analysis file: per frame the magnitudes
// (divided by the FFT size) and frequencies in Hz of bins 0 .. fftSize/2-1;
// the Nyquist bin is not kept. Each array is one zeroed block of
// numFrames x 2 x fftSize floats, rows 2 x fftSize apart. Filled once by
// the loader, read-only afterwards.
class PVOCFile : public MediaFile {
public:
    explicit PVOCFile(std::string path) : path(std::move(path)) {}
    ~PVOCFile() override;

    bool getInfo(std::vector<MediaInfoRow>& rows) override;
    int getKind() const override { return kMediaPVOC; }

    // Allocates both arrays for numFrames and fftSize; false on failure.
    bool allocate();

    std::string path;
    float sampleRate = 0.0f;
    std::int32_t numFrames = 0;
    std::int32_t fftSize = 0;
    float** magnitudes = nullptr;
    float** frequencies = nullptr;
};

} // namespace kestro
