/*
 * Turns key presses into a toggle per note number, with latchedChannel_ as the state. process()
 * first drops latches whose notes have already ended downstream, then handles the events in order.
 */
#include "modules/midi/MIDINoteLatch.h"

#include <cstring>

namespace kestro {

MIDINoteLatch::MIDINoteLatch()
    : MIDIModule({.typeId = "com.kestro.MIDINoteLatch", .typeName = "Note Latch", .ports = {.midiIn = 1, .midiOut = 1},
                  .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2}) {}

void MIDINoteLatch::initDSP() {
    MIDIModule::initDSP();
    std::memset(latchedChannel_, 0, sizeof latchedChannel_);
}

void MIDINoteLatch::releaseAll(std::int32_t offset) {
    for (std::uint8_t note = 0; note < 128; ++note) {
        if (latchedChannel_[note] == 0)
            continue;
        // A note-on of velocity 0 ends the note; the stored value is the channel plus 1, so 1 is
        // taken off again.
        send(0, makeMIDIEvent(static_cast<std::uint8_t>(0x90 | (latchedChannel_[note] - 1)), note, 0, offset));
        latchedChannel_[note] = 0;
    }
}

void MIDINoteLatch::process() {
    // A mute or bypass ended the latched notes downstream (the engine ends
    // the notes an emptied output left open): the next press latches again.
    if (const MIDINoteRoom* open = outputNotes(0)) {
        for (std::size_t note = 0; note < 128; ++note) {
            const std::uint8_t channel = latchedChannel_[note];
            // Open keys are indexed by channel * 128 + note: note 60 latched with a stored 3 is
            // bit 2 * 128 + 60 = 316.
            if (channel != 0 && !open->openKeys().test((channel - 1u) * 128u + note))
                latchedChannel_[note] = 0;
        }
    }
    for (MIDIEvent e : input()) {
        if (kindOf(e) == 0xB0 && e.data1 == 123) {
            releaseAll(e.offset);
            continue;
        }
        // Note-offs stop here, so letting go of a key leaves its note on. The range tests also
        // keep data1 within the array.
        if (kindOf(e) != 0x90 || e.data2 == 0 || e.data1 >= 128 || e.data2 >= 128)
            continue;
        if (latchedChannel_[e.data1] == 0) {
            latchedChannel_[e.data1] = static_cast<std::uint8_t>(channelOf(e) + 1);
        } else {
            latchedChannel_[e.data1] = 0;
            e.data2 = 0;
        }
        send(0, e);
    }
}

} // namespace kestro
