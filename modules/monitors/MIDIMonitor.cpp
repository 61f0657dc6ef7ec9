/*
 * Lays out a MIDI event as a row of hexadecimal columns ending in the short description, and sets
 * up the ring and header those rows appear under. The two variants differ in type id and in having
 * an output.
 */
#include "modules/monitors/MIDIMonitor.h"

#include "modules/monitors/MIDIDescription.h"

#include <cstdio>

namespace kestro {

namespace {
namespace midi_monitor {

ModuleShape shape(bool plain) {
    return {.typeId = plain ? "com.kestro.MIDIMonitor" : "com.kestro.MIDIMonitor.Passthrough",
            .typeName = "MIDI Monitor",
            .ports = {.midiIn = 1, .midiOut = plain ? 0u : 1u},
            .capabilitiesOff = CapRandomize | CapPresets};
}

// The header and its line break, then the lines.
constexpr const char* kTextStart = "Tick     BO  ST D1 D2 CH Event\n";

} // namespace midi_monitor
} // namespace

MIDIMonitor::MIDIMonitor(int plain)
    : MIDIEventMonitor(midi_monitor::shape(plain == 1), plain == 1,
                       {.activityName = "MIDI Activity",
                        .initialText = kHeader,
                        .header = midi_monitor::kTextStart,
                        .lineCount = 62,
                        .textSize = 4096,
                        .overflowError = "MIDIMONITOR NOT ENOUGH SPACE IN CHAR ARRAY"}) {}

void MIDIMonitor::formatLine(char* line, std::size_t size, const MIDIEvent& event, std::uint64_t sampleTime) {
    char description[64];
    describeMIDIShort(description, sizeof description, event.status, event.data1, event.data2);
    // The field widths match the header: eight digits and a space put the offset under BO. Time
    // 256, offset 16 and bytes 90 3C 64 give "00000100 010 90 3C 64 01 Note On (C5)". The channel
    // is hexadecimal too, so channel 16 shows as 10.
    std::snprintf(line, size, "%08llX %03X %02X %02X %02X %02X %s", static_cast<unsigned long long>(sampleTime),
                  static_cast<unsigned>(event.offset), event.status, event.data1, event.data2,
                  (event.status & 15) + 1, description);
}

} // namespace kestro
