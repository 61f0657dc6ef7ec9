/*
 * Reads a delay for each input event from the sample input, queues the event in line_ under it,
 * then lets out whatever falls due in the block.
 */
#include "modules/midiseq/MIDIBasicDelay.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {
namespace basic_delay {
constexpr const char* kInputNames[] = {"Delay time in samples"};
} // namespace basic_delay
} // namespace

MIDIBasicDelay::MIDIBasicDelay()
    : KitModule({.typeId = "com.kestro.MIDIBasicDelay", .typeName = "MIDI Delay Basic",
                 .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2, .inputNames = basic_delay::kInputNames}) {}

std::int64_t MIDIBasicDelay::delayOf(double value, std::int32_t b) {
    // Below 0 an event would leave before it came, past 32 bits it would not fit.
    const double most = static_cast<double>(std::numeric_limits<std::int32_t>::max()) - b;
    // std::clamp would hand a NaN through, and casting that to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, 0.0, most));
}

void MIDIBasicDelay::start() {
    KitModule::start();
    line_.start();
}

void MIDIBasicDelay::process() {
    const std::int32_t b = dspInfo->bufferSize;
    const Sample* delays = sampleIn ? sampleIn[DelayIn] : nullptr;
    for (const MIDIEvent& e : midiIn[0]) {
        // The held offset is the index into delays, so an event offset outside the block cannot
        // read past the buffer.
        const std::int32_t at = std::clamp(e.offset, 0, std::max(0, b - 1));
        const double v = delays ? static_cast<double>(delays[at]) : 0.0;
        line_.arrive(e, delayOf(v, b), midiOut[0]);
    }
    // Runs after every arrival, so an event with delay 0 still leaves in this block.
    line_.leave(b, midiOut[0]);
}

} // namespace kestro
