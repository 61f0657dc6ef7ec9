#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// "MIDI To Value": one controller, or the note numbers of note-ons, on one
// channel as a value 0..1 smoothed to reach 99 % in "Smoothing" ms. "Learn"
// takes the mode, controller and channel from the next note-on or control
// change (set from the render thread, announced like any change).
class MIDIToValue : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { ControllerId = 0, UseNotesId = 1, ChannelId = 2, SmoothingId = 3, LearnId = 4 };

    MIDIToValue();

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;

private:
    void readSmoothing();
    void learnFrom(const MIDIEvent& e);
    void fill(std::int32_t from, std::int32_t to);
    void setAndAnnounce(std::int32_t id, double value);

    RelaxedAtomic<std::int32_t> controller_{0};
    RelaxedAtomic<std::int32_t> channel_{0};
    RelaxedAtomic<std::uint8_t> useNotes_{0};
    RelaxedAtomic<std::uint8_t> learn_{0};
    RelaxedAtomic<double> k_{0.0};
    RelaxedAtomic<std::uint8_t> targetReset_{0};
    double target_ = 0.0;
    double current_ = 0.0;
};

} // namespace kestro
