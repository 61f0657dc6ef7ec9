/*
 * Measures the samples between successive non-system messages while passing the MIDI through. walk
 * alternates between events, which counted handles, and stretches of samples, which advance adds
 * to running_. The count carries over between blocks, and both start and stop clear it.
 */
#include "modules/midiconv/MIDITimeDelta.h"

namespace kestro {

MIDITimeDelta::MIDITimeDelta(int discrete)
    : MIDIWatcher({.typeId = "com.kestro.MIDITimeDelta", .typeName = "Time Delta",
                   .ports = {.sampleOut = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                   .guiState = 2, .discreteTypeId = "com.kestro.discrete.MIDITimeDelta"},
                  discrete != 0, "MIDI Passthrough", nullptr, "Time in samples between last 2 events") {}

void MIDITimeDelta::reset() {
    running_ = 0;
    delta_ = 0;
    waiting_ = true;
}

void MIDITimeDelta::start() {
    MIDIWatcher::start();
    reset();
}

void MIDITimeDelta::stop() {
    MIDIWatcher::stop();
    reset();
}

bool MIDITimeDelta::counted(const MIDIEvent& e) {
    // System messages neither end an interval nor restart the count.
    if (e.status >= 0xF0)
        return false;
    // The first message has no predecessor, so it only starts the count and delta_ stays 0.
    if (waiting_) {
        waiting_ = false;
        return false;
    }
    // With blocks of 256, messages at offset 200 and at offset 50 of the next block give 56 + 50 =
    // 106.
    delta_ = running_;
    running_ = 0;
    return true;
}

void MIDITimeDelta::processAudio() {
    buildSteps();
    passThrough();
    // The result is not needed here, since every sample repeats the latest delta_.
    walk([this](const MIDIEvent& e) { counted(e); },
         [this](std::int32_t from, std::int32_t n) {
             std::fill_n(sampleOut[0] + from, n, static_cast<Sample>(delta_));
             advance(n);
         });
}

#if VORBEL_HAS_DISCRETE
void MIDITimeDelta::processDiscrete() {
    buildSteps();
    passThrough();
    const std::int32_t block = dspInfo->bufferSize;
    walk(
        [this, block](const MIDIEvent& e) {
            // A value goes out only for a message that closes an interval, so the first one after
            // a reset emits nothing.
            if (counted(e))
                emitValue(0, offsetInBlock(e.offset, block), static_cast<double>(delta_));
        },
        [this](std::int32_t, std::int32_t n) { advance(n); });
}
#endif

} // namespace kestro
