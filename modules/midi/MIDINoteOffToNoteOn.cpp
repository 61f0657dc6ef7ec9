/*
 * Swaps the meaning of note messages in one direction, fixed at construction, by rewriting the
 * status byte and keeping the channel.
 */
#include "modules/midi/MIDINoteOffToNoteOn.h"

namespace kestro {

namespace {
namespace note_off_to_note_on {

// A free function, because the base class needs the shape before onToOff_ is initialised.
ModuleShape shapeOf(std::int32_t direction) {
    ModuleShape shape{.typeId = "com.kestro.MIDINoteOffToNoteOn", .typeName = "Note Off To Note On",
                      .ports = {.midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                      .guiState = 2};
    if (direction != 0) {
        shape.typeId = "com.kestro.MIDINoteOnToNoteOff";
        shape.typeName = "Note On To Note Off";
    }
    return shape;
}

} // namespace note_off_to_note_on
} // namespace

MIDINoteOffToNoteOn::MIDINoteOffToNoteOn(std::int32_t direction)
    : MIDIModule(note_off_to_note_on::shapeOf(direction)), onToOff_(direction != 0) {}

void MIDINoteOffToNoteOn::process() {
    for (MIDIEvent e : input()) {
        if (onToOff_) {
            // A note-on of velocity 0 already acts as a note-off and is left alone.
            if (kindOf(e) == 0x90 && e.data2 != 0)
                e.status = static_cast<std::uint8_t>(0x80 | channelOf(e));
        } else if (kindOf(e) == 0x80 || (kindOf(e) == 0x90 && e.data2 == 0)) {
            e.status = static_cast<std::uint8_t>(0x90 | channelOf(e));
            // Velocity 0 would still mean note-off, so status 0x83 with velocity 0 becomes 0x93
            // with velocity 1.
            if (e.data2 == 0)
                e.data2 = 1;
        }
        send(0, e);
    }
}

} // namespace kestro
