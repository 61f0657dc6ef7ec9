#pragma once

#include <cstdint>

namespace kestro {

// Spectral modules that work frame by frame. Called on the render thread
// once per frame period, with the sample time of the block that completed
// the period.
class FFTSyncListener {
public:
    virtual ~FFTSyncListener() = default;
    virtual void fftSyncTick(std::uint64_t sampleTime) = 0;
};

} // namespace kestro
