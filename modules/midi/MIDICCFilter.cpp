/*
 * Feeds the switch filter base: a control change selects the switch of its controller number, and
 * other kinds select the extra switch.
 */
#include "modules/midi/MIDICCFilter.h"

namespace kestro {

MIDICCFilter::MIDICCFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MIDICCFilter", .typeName = "CC Filter", .ports = {.midiIn = 1, .midiOut = 2},
                        .outputNames = kFilterOutputNames},
                       controllerTexts(" CC#%3d : %s"), false, "Send non-CC messages to rejected output") {}

int MIDICCFilter::switchFor(const MIDIEvent& e) const {
    return kindOf(e) == 0xB0 ? e.data1 & 0x7F : Others;
}

} // namespace kestro
