#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// Of the notes held at the input, plays the lowest, highest, quietest or
// loudest ("Filter mode") on "Filtered note" and the others on "Other
// notes", moving notes between the outputs (a note-off where a note leaves,
// a note-on where it enters) as better notes come and go; a change of mode
// re-selects at offset 0 of the next block. Only note messages pass.
//
// The held list is reserved off the render thread for kHeldBound notes; a
// note-on beyond it still plays on "Other notes" but is not held, so it
// never moves over. Type identifier "com.kestro.MIDINoteDynamicFilter",
// display name "Note Filter (Dynamic)".
class MIDINoteDynamicFilter : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { ModeId = 0 };
    enum Mode : std::int32_t { Lowest = 0, Highest = 1, Quietest = 2, Loudest = 3 };
    enum Outputs : std::uint32_t { SelectedOut = 0, OthersOut = 1 };
    // Every note number on every channel.
    static constexpr std::size_t kHeldBound = 16 * 128;

    MIDINoteDynamicFilter();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    std::int32_t keyOf(const MIDIEvent& e) const;
    bool better(std::int32_t a, std::int32_t b) const { return (mode_ & 1) ? a > b : a < b; }
    std::int32_t startValue() const { return (mode_ & 1) ? 0 : 127; }
    // The index of the first held note of the best key, or -1.
    std::ptrdiff_t select() const;
    static MIDIEvent noteOff(const MIDIEvent& note, std::int32_t offset);
    void hold(const MIDIEvent& note);
    void takeHeld(std::ptrdiff_t index, std::int32_t offset);
    void reselect();
    void noteOn(const MIDIEvent& e);
    void noteOffEvent(const MIDIEvent& e);
    // The index of the last held note of e's channel, number and cents, or -1.
    std::ptrdiff_t lastHeld(const MIDIEvent& e) const;

    RelaxedAtomic<std::int32_t> requestedMode_{Lowest};
    RelaxedAtomic<std::uint8_t> modeChanged_{0};
    // Render thread only.
    std::int32_t mode_ = Lowest;
    MIDIEvent current_;
    bool hasCurrent_ = false;
    std::vector<MIDIEvent> held_;
};

} // namespace kestro
