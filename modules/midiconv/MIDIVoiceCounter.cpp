/*
 * Counts held notes and puts the total out as a signal while the MIDI passes through. Both
 * variants build the steps, forward the input and then walk the steps, where count updates the
 * monitor and stores the total in count_. The audio form fills runs of samples with it, the
 * discrete form emits it per message. count_ lasts across blocks, so a block without messages
 * repeats the last total.
 */
#include "modules/midiconv/MIDIVoiceCounter.h"

#include "modules/midiconv/NoteRules.h"

namespace kestro {

MIDIVoiceCounter::MIDIVoiceCounter(int discrete)
    : MIDIWatcher({.typeId = "com.kestro.MIDIVoiceCounter", .typeName = "Voice Counter",
                   .ports = {.sampleOut = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                   .guiState = 2, .discreteTypeId = "com.kestro.discrete.MIDIVoiceCounter"},
                  discrete != 0, "MIDI Passthrough", nullptr, "Current number of voices") {}

bool MIDIVoiceCounter::count(const MIDIEvent& e) {
    const std::uint8_t kind = note_rules::kindOf(e);
    if (kind == note_rules::kControlChange) {
        const std::uint8_t c = note_rules::low7(e.data1);
        if (c != note_rules::kAllSoundOff && c != note_rules::kAllNotesOff)
            return false;
        // Applies to the channel of the message only; notes on other channels stay counted.
        voices_.clearChannel(note_rules::channelOf(e));
    } else if (kind == note_rules::kNoteOn || kind == note_rules::kNoteOff) {
        voices_.monitorEvent(e);
    } else {
        return false;
    }
    // Read afresh after each followed message, so true does not mean that the total has changed.
    count_ = voices_.heldTotal();
    return true;
}

void MIDIVoiceCounter::processAudio() {
    buildSteps();
    passThrough();
    walk([this](const MIDIEvent& e) { count(e); },
         [this](std::int32_t from, std::int32_t n) {
             // A note-on at offset 10 leaves samples 0 to 9 at the old total and raises those from
             // 10 on.
             std::fill_n(sampleOut[0] + from, n, static_cast<Sample>(count_));
         });
}

#if VORBEL_HAS_DISCRETE
void MIDIVoiceCounter::processDiscrete() {
    buildSteps();
    passThrough();
    const std::int32_t block = dspInfo->bufferSize;
    walk(
        [this, block](const MIDIEvent& e) {
            if (count(e))
                emitValue(0, offsetInBlock(e.offset, block), static_cast<double>(count_));
        },
        [](std::int32_t, std::int32_t) {});
}
#endif

} // namespace kestro
