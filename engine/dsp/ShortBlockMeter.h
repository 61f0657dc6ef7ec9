#pragma once

#include "engine/dsp/DSPInfo.h"

#include <cmath>

namespace kestro {

// A level meter's decay and duration for the block being processed, given
// those of a whole block: a short block (DSPInfo::setBlockFrames) moves the
// meter on by its share of the whole. Render thread.
inline void shortBlockMeterStep(const DSPInfo& info, double& decay, double& seconds) {
    if (info.bufferSize >= info.blockSize || info.blockSize <= 0)
        return;
    const double share = static_cast<double>(info.bufferSize) / info.blockSize;
    decay = std::pow(decay, share);
    seconds *= share;
}

} // namespace kestro
