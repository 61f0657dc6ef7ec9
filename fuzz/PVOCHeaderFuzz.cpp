// Feeds arbitrary bytes to the phase-vocoder file reader: whatever it
// accepts must have frames that lie inside the bytes given.
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCHeader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestro::PVOCFile file("fuzz.pv");
    if (!kestro::parsePVOC(data, size, file))
        return 0;
    const std::size_t frameBytes = (static_cast<std::size_t>(file.fftSize) + 2) * 4;
    if (file.fftSize < 2 || (file.numFrames > 0 && 56 + frameBytes * static_cast<std::size_t>(file.numFrames) > size))
        std::abort();
    float sum = 0.0f;
    for (std::int32_t f = 0; f < file.numFrames; ++f)
        for (std::int32_t j = 0; j < file.fftSize / 2; ++j)
            sum += file.magnitudes[f][j] + file.frequencies[f][j];
    return sum != sum && size == 0; // touch every value
}
