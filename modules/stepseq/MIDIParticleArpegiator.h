#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Notes from a particle simulation: note n sounds (velocity 127, channel 1)
// while particle n, after its first bounce on the floor, has not come to
// rest. The simulation (ParticleSimulation) belongs to the module's view and
// steps on the GUI thread while the window is open; it writes the table of
// note states, and each block sends the states that changed since the last
// one, in note order at offset 0. With the window closed nothing new is
// sent and sounding notes stay on.
class MIDIParticleArpegiator : public KitModule {
public:
    enum ParameterIds : std::int32_t {
        NumParticlesId = 0,
        FlowId = 1,
        GravityId = 2,
        ShowBallsId = 3,
        SpectrumColoursId = 4,
        FountainId = 5,
        PointSizeId = 6,
    };
    static constexpr int kNotes = 128;

    // GUI thread.
    MIDIParticleArpegiator();

    // Both note-state tables to 0; no note off is sent for notes that were on.
    void initDSP() override;
    // Render thread: a note on (0x90, 127) or off (0x80, 0) per changed state.
    void process() override;

    // The simulation's side (GUI thread): 127 while note n sounds, else 0.
    void setNoteState(int note, std::uint8_t state) {
        if (note >= 0 && note < kNotes)
            current_[note].store(state, std::memory_order_relaxed);
    }
    std::uint8_t noteState(int note) const {
        return note >= 0 && note < kNotes ? current_[note].load(std::memory_order_relaxed) : 0;
    }

private:
    std::atomic<std::uint8_t> current_[kNotes] = {};
    std::uint8_t sent_[kNotes] = {};
};

} // namespace kestro
