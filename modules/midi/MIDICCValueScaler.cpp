/*
 * Rescales control change values linearly: parameterChanged reduces the two limits to a span and a
 * bottom, which process turns into a scale and an offset once per block.
 */
#include "modules/midi/MIDICCValueScaler.h"

#include <algorithm>
#include <cstdlib>

namespace kestro {

MIDICCValueScaler::MIDICCValueScaler()
    : MIDIModule({.typeId = "com.kestro.MIDICCValueScaler", .typeName = "CC Value Scaler",
                  .ports = {.midiIn = 1, .midiOut = 1}}) {
    declare(LowestId, NumberDecl{.name = "Lowest Value", .value = 0.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                 .precision = 0});
    declare(HighestId, NumberDecl{.name = "Highest Value", .value = 127.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                  .precision = 0});
}

void MIDICCValueScaler::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == LowestId || id == HighestId || id == ParamAllChanged) {
        const std::int32_t lowest = intInRange(LowestId, 0, 127, 0);
        const std::int32_t highest = intInRange(HighestId, 0, 127, 127);
        // The absolute difference and the smaller limit make the order of the limits irrelevant:
        // 100 and 20 give span 80 and bottom 20, as do 20 and 100.
        span_ = static_cast<float>(std::abs(highest - lowest));
        bottom_ = std::min(lowest, highest);
    }
}

void MIDICCValueScaler::process() {
    const float scale = (1.0f / 127.0f) * static_cast<float>(span_);
    const float bottom = static_cast<float>(static_cast<std::int32_t>(bottom_));
    for (MIDIEvent e : input()) {
        if (kindOf(e) == 0xB0) {
            // The cast drops the fraction: with span 80 and bottom 20, value 64 becomes about 60.3
            // and is sent as 60.
            const auto scaled = static_cast<std::int32_t>(scale * static_cast<float>(e.data2 & 0x7F) + bottom);
            e.data2 = static_cast<std::uint8_t>(std::min(scaled, 127));
        }
        send(0, e);
    }
}

} // namespace kestro
