/*
 * Signals the arrival of MIDI messages, as samples or as discrete events depending on the
 * constructor argument, and then passes the messages on.
 */
#include "modules/midiconv/MIDIActivity.h"

namespace kestro {

MIDIActivity::MIDIActivity(int discrete)
    : MIDIWatcher({.typeId = "com.kestro.MIDIActivity", .typeName = "MIDI Activity",
                   .ports = {.sampleOut = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                   .guiState = 2, .discreteTypeId = "com.kestro.discrete.MIDIActivity"},
                  discrete != 0, "MIDI Passthrough", nullptr, "MIDI Event trigger") {}

void MIDIActivity::processAudio() {
    const std::int32_t block = dspInfo->bufferSize;
    // The buffer is cleared first because the loop writes only where a message lies. Two messages
    // on one sample still give a single 1.
    std::fill_n(sampleOut[0], block, Sample(0));
    for (const MIDIEvent& e : midiIn[0]) {
        if (e.offset >= 0 && e.offset < block)
            sampleOut[0][e.offset] = Sample(1);
    }
    passThrough();
}

#if VORBEL_HAS_DISCRETE
// Here messages are not merged: two at the same offset emit two values.
void MIDIActivity::processDiscrete() {
    const std::int32_t block = dspInfo->bufferSize;
    for (const MIDIEvent& e : midiIn[0])
        emitValue(0, offsetInBlock(e.offset, block), 1.0);
    passThrough();
}
#endif

} // namespace kestro
