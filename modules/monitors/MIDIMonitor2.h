#pragma once

#include "modules/monitors/MIDIEventMonitor.h"

namespace kestro {

// A descriptive line per MIDI event ("Chn:  1 Note On ( 60 -   C5): 100"),
// no header; the text cannot be edited.
class MIDIMonitor2 : public MIDIEventMonitor {
public:
    // GUI thread. plain 1: no output, runs from the clock; else pass-through.
    explicit MIDIMonitor2(int plain = 1);

private:
    void formatLine(char* line, std::size_t size, const MIDIEvent& event, std::uint64_t sampleTime) override;
};

} // namespace kestro
