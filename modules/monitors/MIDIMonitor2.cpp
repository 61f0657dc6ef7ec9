/*
 * Shows each MIDI event as its descriptive text alone, so the sample time passed in goes unused.
 */
#include "modules/monitors/MIDIMonitor2.h"

#include "modules/monitors/MIDIDescription.h"

namespace kestro {

namespace {
namespace midi_monitor2 {

ModuleShape shape(bool plain) {
    return {.typeId = plain ? "com.kestro.MIDIMonitor2" : "com.kestro.MIDIMonitor2.Passthrough",
            .typeName = "MIDI Monitor 2",
            .ports = {.midiIn = 1, .midiOut = plain ? 0u : 1u},
            .capabilitiesOff = CapRandomize | CapPresets};
}

} // namespace midi_monitor2
} // namespace

// Without a header, 63 full lines of 63 characters and 62 line breaks take 4031 characters, within
// the 4094 that MonitorLines composes into 4096 bytes; a 64th would need 4095.
MIDIMonitor2::MIDIMonitor2(int plain)
    : MIDIEventMonitor(midi_monitor2::shape(plain == 1), plain == 1,
                       {.activityName = "MIDI Activity",
                        .initialText = "nothing",
                        .editableText = false,
                        .lineCount = 63,
                        .textSize = 4096,
                        .overflowError = "MIDIMONITOR2 NOT ENOUGH SPACE IN CHAR ARRAY"}) {}

void MIDIMonitor2::formatLine(char* line, std::size_t size, const MIDIEvent& event, std::uint64_t) {
    describeMIDI(line, size, event.status, event.data1, event.data2);
}

} // namespace kestro
