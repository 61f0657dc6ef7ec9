#pragma once

#include "modules/midi/MIDIModule.h"
#include "modules/midiconv/MIDIEchoEngine.h"

#include <cstdint>

namespace kestro {

// "MIDI Echo": repeats released notes at a fraction of a whole note at the
// sync source's tempo (120 without one), with swing and decaying velocity;
// other messages pass. The basic variant takes the interval in quarter
// notes from an audio input. Settings reach the engine at the start of the
// next block, on the render thread.
class VorbelMIDIEcho : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { DurationId = 0, SwingId = 1, DecayId = 2, MonoId = 3 };
    static constexpr std::size_t kMaxOutputEvents = 1024;
    // Note ends go out past kMaxOutputEvents, into the rest of the port's
    // room, so a flood never leaves a note sounding.
    static constexpr std::size_t kMaxOutputEnds = 2048;

    explicit VorbelMIDIEcho(bool basic = false);

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread. Stopping keeps pending echoes; they resume with processing.
    void start() override {}
    void stop() override {}
    void process() override;

    MIDIEchoEngine& engine() { return engine_; }

private:
    double intervalAt(std::int32_t offset) const;
    double tempo() const;

    const bool basic_;
    RelaxedAtomic<double> interval_{1.0};
    RelaxedAtomic<double> swing_{0.0};
    RelaxedAtomic<double> decay_{0.3};
    RelaxedAtomic<std::uint8_t> mono_{1};
    RelaxedAtomic<double> sampleRate_{44100.0};
    MIDIEchoEngine engine_;
};

} // namespace kestro
