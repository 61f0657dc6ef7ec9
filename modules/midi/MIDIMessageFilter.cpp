/*
 * Sorts events into eight switches by status and leaves the routing to the switch-filter base. The
 * number switchFor returns is also a position in kMessageKinds, so the enum and the name list must
 * keep the same order.
 */
#include "modules/midi/MIDIMessageFilter.h"

namespace kestro {

namespace {
namespace message_filter {

// Switch ids in the order of the status kinds 0x80 .. 0xF0, note-on second.
enum Switch : int { NoteOn, NoteOff, PolyPressure, CCs, ProgramChanges, ChannelPressure, PitchBend, MiscSysex };

const std::vector<std::string> kMessageKinds = {"Note On",         "Note Off",         "Poly Key Pressure",
                                                "CCs",             "Program Changes",  "Channel Pressure",
                                                "Pitch Bend",      "Misc Sysex"};

} // namespace message_filter
} // namespace

MIDIMessageFilter::MIDIMessageFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MIDIMessageFilter", .typeName = "Message Filter",
                        .ports = {.midiIn = 1, .midiOut = 2}, .outputNames = kFilterOutputNames},
                       message_filter::kMessageKinds, true, nullptr, false) {}

int MIDIMessageFilter::switchFor(const MIDIEvent& e) const {
    using namespace message_filter;
    if (e.status < 0x80)
        return Drop;
    if (isNote(e))
        return isNoteOn(e) ? NoteOn : NoteOff;
    // Notes have returned by now, so the high four bits run 0xA .. 0xF: 0xB5 gives 2 + 1 = 3, CCs,
    // and 0xF0 .. 0xFF give 7, MiscSysex.
    return PolyPressure + ((e.status >> 4) - 0xA);
}

} // namespace kestro
