/*
 * Sorts events to the switches of a switch filter by note number.
 */
#include "modules/midi/MIDINoteFilter.h"

namespace kestro {

MIDINoteFilter::MIDINoteFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MidiNoteFilter", .typeName = "Note Filter", .ports = {.midiIn = 1, .midiOut = 2},
                        .outputNames = kFilterOutputNames},
                       noteTexts("%s Note:%3d"), false, "Send non-Note messages to rejected output") {}

// The mask keeps a note's switch index within 0 to 127.
int MIDINoteFilter::switchFor(const MIDIEvent& e) const {
    return isNote(e) ? e.data1 & 0x7F : Others;
}

} // namespace kestro
