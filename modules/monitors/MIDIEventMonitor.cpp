/*
 * Formats each MIDI event of a block into one monitor line and, where the module has an output,
 * passes the event on after its line.
 */
#include "modules/monitors/MIDIEventMonitor.h"

namespace kestro {

void MIDIEventMonitor::process() { formatBlock(getCurrentTime()); }

void MIDIEventMonitor::formatEvents(std::uint64_t sampleTime) {
    if (midiInCount == 0)
        return;
    char line[MonitorLines::kLineSize];
    for (const MIDIEvent& event : midiIn[EventsIn]) {
        formatLine(line, sizeof line, event, sampleTime);
        addLine(line);
        if (midiOutCount > 0)
            midiOut[EventsOut].push_back(event);
    }
}

} // namespace kestro
