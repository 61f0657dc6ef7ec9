#pragma once

#include "engine/module/MIDIEvent.h"
#include "modules/monitors/EventMonitor.h"

#include <cstddef>

namespace kestro {

// An event monitor on one MIDI input; its pass-through variant has one MIDI
// output carrying the input events unchanged.
class MIDIEventMonitor : public EventMonitor {
public:
    enum Inputs : std::uint32_t { EventsIn };
    enum Outputs : std::uint32_t { EventsOut };

    // Render thread (pass-through variant): formats and forwards the block.
    void process() override;

protected:
    MIDIEventMonitor(const ModuleShape& shape, bool plain, const Layout& layout) : EventMonitor(shape, plain, layout) {}

    // Render thread: the line of one event, at most size - 1 characters.
    virtual void formatLine(char* line, std::size_t size, const MIDIEvent& event, std::uint64_t sampleTime) = 0;

private:
    void formatEvents(std::uint64_t sampleTime) override;
};

} // namespace kestro
