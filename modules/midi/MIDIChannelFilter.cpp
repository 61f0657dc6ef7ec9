/*
 * Feeds the switch filter base the low four status bits as the index; Others is never returned,
 * and the extra switch has no text.
 */
#include "modules/midi/MIDIChannelFilter.h"

namespace kestro {

MIDIChannelFilter::MIDIChannelFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MidiChannelFilter", .typeName = "Channel Filter", .ports = {.midiIn = 1, .midiOut = 2},
                        .outputNames = kFilterOutputNames},
                       numberedTexts("Channel %d", 16, 1), true, nullptr) {}

int MIDIChannelFilter::switchFor(const MIDIEvent& e) const {
    return e.status & 0x0F;
}

} // namespace kestro
