#pragma once

#include "modules/monitors/MIDIEventMonitor.h"

namespace kestro {

// A raw line per MIDI event under a header: sample time, block offset, the
// three bytes, the channel and a short description.
class MIDIMonitor : public MIDIEventMonitor {
public:
    // The header line that starts the text.
    static constexpr const char* kHeader = "Tick     BO  ST D1 D2 CH Event";

    // GUI thread. plain 1: no output, runs from the clock; else pass-through.
    explicit MIDIMonitor(int plain = 1);

private:
    void formatLine(char* line, std::size_t size, const MIDIEvent& event, std::uint64_t sampleTime) override;
};

} // namespace kestro
