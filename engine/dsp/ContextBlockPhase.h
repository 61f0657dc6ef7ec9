#pragma once

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cstdint>

namespace kestro {

// The frames of the context's block run so far, across a host's short
// blocks (DSPInfo::setBlockFrames): what counts once a block of the context
// starts afresh where the context's block does, not at every host block.
// Render thread; reset when the context is taken.
class ContextBlockPhase {
public:
    void reset() { frames_ = 0; }

    // Before a block of info.bufferSize frames: the frame of it at which the
    // next of the context's blocks begins (0 in whole blocks), bufferSize
    // when that is after the block. A block is never longer than the
    // context's, so at most one begins in it.
    std::int32_t advance(const DSPInfo& info) {
        const std::int32_t block = std::max(info.blockSize, 1);
        const std::int32_t n = std::max(info.bufferSize, 0);
        const std::int32_t run = frames_ % block;
        const std::int32_t begins = run == 0 ? 0 : block - run;
        frames_ = (run + n) % block;
        return std::min(begins, n);
    }

private:
    std::int32_t frames_ = 0;
};

} // namespace kestro
