/*
 * Feeds the switch filter base the value of a channel pressure message, leaving other kinds to the
 * extra switch.
 */
#include "modules/midi/MIDIChannelPressureFilter.h"

namespace kestro {

MIDIChannelPressureFilter::MIDIChannelPressureFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MIDIChannelPressureFilter", .typeName = "Channel Pressure Filter", .ports = {.midiIn = 1, .midiOut = 2},
                        .outputNames = kFilterOutputNames},
                       numberedTexts("Channel Pressure %d", 16, 1), true, "Send non-Channel Pressure messages to rejected output") {}

int MIDIChannelPressureFilter::switchFor(const MIDIEvent& e) const {
    if (kindOf(e) != 0xD0)
        return Others;
    const int value = e.data1 & 0x7F;
    // There are 16 switches, so 15 still selects one while 16 gives Reject.
    return value < 16 ? value : Reject;
}

} // namespace kestro
