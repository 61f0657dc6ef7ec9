/*
 * Holds the magnitude and frequency frames of a phase-vocoder file and describes them as info
 * rows. The loader sets numFrames and fftSize first, then calls allocate, which gives each array
 * one block with a table of row pointers into it.
 */
#include "engine/media/PVOCFile.h"

#include "engine/media/MediaPool.h"
#include "engine/util/StringUtils.h"

#include <cstdio>
#include <new>

namespace kestro {

namespace {
// Relies on rows[0] being the start of the single block makeRows allocated, and nulls the pointer
// so a second call does nothing.
void freeRows(float**& rows) {
    if (rows) {
        delete[] rows[0];
        delete[] rows;
        rows = nullptr;
    }
}

float** makeRows(std::int32_t frames, std::int32_t fftSize) {
    // With 3 frames and an FFT size of 1024 the stride is 2048 floats, the block 6144, and rows[2]
    // starts at float 4096.
    const std::size_t stride = 2 * static_cast<std::size_t>(fftSize);
    auto** rows = new (std::nothrow) float*[static_cast<std::size_t>(frames)];
    if (!rows)
        return nullptr;
    float* block = new (std::nothrow) float[stride * static_cast<std::size_t>(frames)]();
    if (!block) {
        delete[] rows;
        return nullptr;
    }
    for (std::int32_t f = 0; f < frames; ++f)
        rows[f] = block + stride * static_cast<std::size_t>(f);
    return rows;
}
} // namespace

PVOCFile::~PVOCFile() {
    freeRows(magnitudes);
    freeRows(frequencies);
}

bool PVOCFile::allocate() {
    if (numFrames <= 0 || fftSize <= 0)
        return false;
    magnitudes = makeRows(numFrames, fftSize);
    // Stays null when the magnitudes failed, so the one test below covers both allocations and the
    // object never keeps just one array.
    frequencies = magnitudes ? makeRows(numFrames, fftSize) : nullptr;
    if (!frequencies) {
        freeRows(magnitudes);
        return false;
    }
    return true;
}

bool PVOCFile::getInfo(std::vector<MediaInfoRow>& rows) {
    using namespace media_rows;
    addText(rows, "File", path);
    addText(rows, "Filename", MediaPool::instance().getShortcutName(path));
    std::string rate;
    KDoubleToString(rate, false, sampleRate);
    addReal(rows, "Sample Rate", sampleRate, rate);
    char text[32];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(fftSize));
    addInteger(rows, "FFT Size", fftSize, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(numFrames));
    addInteger(rows, "Number of frames", numFrames, text);
    return true;
}

} // namespace kestro
