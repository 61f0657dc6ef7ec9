#pragma once

#include "engine/module/MIDINoteMonitor.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/routing/Matrix2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// An N x N MIDI matrix: every output gets a copy of every event of each
// input routed to it. Optionally each route remembers the notes and the
// sustain pedal that passed it and, when it closes, ends them on the output
// it fed.
//
// Switching an option off forgets the remembered state; that clearing is
// handed to the render thread, which owns the monitors.
//
// Several inputs into one output share that output's room, keeping a place
// for the note-off of every note that went out, as the engine's inputs do.
class MIDIMatrix2 : public Matrix2 {
public:
    static constexpr std::size_t kHeldNotesPerRoute = 128;

    explicit MIDIMatrix2(std::int32_t count);

    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;

protected:
    MIDIMatrix2(const ModuleShape& shape, std::int32_t count);

private:
    std::int32_t closeNotesId() const { return crossPointCount; }
    std::int32_t closeSustainId() const { return crossPointCount + 1; }

    std::unique_ptr<RelaxedAtomic<std::int32_t>[]> previousRouting_;
    std::vector<std::uint16_t> pedals_;         // per route, bit per channel; render thread
    std::vector<MIDINoteMonitor> monitors_;     // per route; render thread
    std::unique_ptr<MIDINoteRoom[]> rooms_;     // per output; render thread
    std::vector<MIDIEvent> closing_;            // one route's note ends; render thread
    RelaxedAtomic<bool> closeNotes_{false};
    RelaxedAtomic<bool> closeSustain_{false};
    std::atomic<bool> forgetNotes_{false};
    std::atomic<bool> forgetPedals_{false};
};

} // namespace kestro
