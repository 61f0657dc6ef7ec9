/*
 * Picks which velocities a graph remapper changes, those of note-ons or of note-offs, by the mode
 * given at construction.
 */
#include "modules/midi/MIDINoteVelocityRemapper.h"

namespace kestro {

namespace {
namespace note_velocity_remapper {

// Any mode other than NoteOffMode gives the note-on shape.
ModuleShape shapeOf(std::int32_t mode) {
    if (mode == MIDINoteVelocityRemapper::NoteOffMode)
        return {.typeId = "com.kestro.MIDINoteOffVelocityRemapper", .typeName = "Note Off Velocity Remapper",
                .ports = {.midiIn = 1, .midiOut = 1}};
    return {.typeId = "com.kestro.MIDINoteVelocityRemapper", .typeName = "Note Velocity Remapper",
            .ports = {.midiIn = 1, .midiOut = 1}};
}

} // namespace note_velocity_remapper
} // namespace

MIDINoteVelocityRemapper::MIDINoteVelocityRemapper(std::int32_t mode)
    : MIDIGraphRemapper(note_velocity_remapper::shapeOf(mode), "Velocity %3d", mode != NoteOffMode),
      noteOff_(mode == NoteOffMode) {}

// A note-on of velocity 0 is mapped in neither mode, so it still ends its note.
bool MIDINoteVelocityRemapper::maps(const MIDIEvent& e) const {
    if (noteOff_)
        return kindOf(e) == 0x80;
    return kindOf(e) == 0x90 && e.data2 != 0;
}

} // namespace kestro
