/*
 * Picks one of 128 program switches for a program change and leaves storing the switches and
 * routing the events to the base class.
 */
#include "modules/midi/MIDIPCFilter.h"

namespace kestro {

// The switches default to off, so a new module rejects program changes until some are turned on.
MIDIPCFilter::MIDIPCFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MIDIPCFilter", .typeName = "PC Filter", .ports = {.midiIn = 1, .midiOut = 2},
                        .outputNames = kFilterOutputNames},
                       numberedTexts("Program Change #%3d", 128), false, "Send non-Program Change messages to rejected output") {}

int MIDIPCFilter::switchFor(const MIDIEvent& e) const {
    if (kindOf(e) != 0xC0)
        return Others;
    // Data byte 1 is used unmasked as the index, so 128 to 255 must not reach the 128 switches.
    return e.data1 < 128 ? e.data1 : Reject;
}

} // namespace kestro
