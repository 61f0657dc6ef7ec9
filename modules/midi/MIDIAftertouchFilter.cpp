/*
 * Feeds the switch filter base: a polyphonic aftertouch event selects the switch of its note, and
 * any other event selects the extra switch.
 */
#include "modules/midi/MIDIAftertouchFilter.h"

namespace kestro {

MIDIAftertouchFilter::MIDIAftertouchFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MIDIAftertouchFilter", .typeName = "Aftertouch Filter", .ports = {.midiIn = 1, .midiOut = 2},
                        .outputNames = kFilterOutputNames},
                       noteTexts("%s Aftertouch:%3d"), false, "Send non-Aftertouch messages to rejected output") {}

int MIDIAftertouchFilter::switchFor(const MIDIEvent& e) const {
    // The mask keeps the index within 0 .. 127.
    return kindOf(e) == 0xA0 ? e.data1 & 0x7F : Others;
}

} // namespace kestro
