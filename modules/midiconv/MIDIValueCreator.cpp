/*
 * Gives the creators their message allowance per block and a conversion from real to integer that
 * accepts every input.
 */
#include "modules/midiconv/MIDIValueCreator.h"

namespace kestro {

std::int32_t creatorBudget(const DSPInfo* info) {
    if (!info || info->sampleRate <= 0 || info->blockSize <= 0)
        return 1;
    const double blocksPerSecond = static_cast<double>(info->sampleRate) / static_cast<double>(info->blockSize);
    // Rounded up: 48000 Hz at 512 samples is 93.75 blocks a second, 1042 / 93.75 is 11.1, so 12.
    return std::max(1, static_cast<std::int32_t>(std::ceil(1042.0 / blocksPerSecond)));
}

std::int32_t creatorInteger(double v, std::int32_t lo, std::int32_t hi) {
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

} // namespace kestro
