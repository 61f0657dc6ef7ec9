#include "modules/maths/DiscreteToAudio.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE

DiscreteToAudio::DiscreteToAudio()
    : KitModule({.typeId = "com.kestro.discrete.DiscreteToAudio", .typeName = "Discrete to Audio",
                 .ports = {.sampleOut = 1, .discreteIn = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2}) {}

void DiscreteToAudio::process() {
    const std::int32_t n = dspInfo->bufferSize;
    if (n < 1)
        return;
    const std::uint32_t size = static_cast<std::uint32_t>(n);
    Sample* out = sampleOut[ValueOut];
    std::uint32_t written = 0;
    // Events come in ascending offset order; an offset past the block is
    // held from the block's end, so nothing is written outside it.
    for (const DiscreteEvent& event : discreteIn[EventsIn]) {
        const std::uint32_t until = std::min(event.offset, size);
        if (until > written) {
            std::fill(out + written, out + until, static_cast<Sample>(heldValue));
            written = until;
        }
        heldValue = event.value;
    }
    std::fill(out + written, out + size, static_cast<Sample>(heldValue));
}

#endif

} // namespace kestro
