#pragma once

#include "engine/module/EventSteps.h"
#include "engine/module/KitModule.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

// "Note Extractor": follows a MIDI stream as one monophonic voice. Keeps the
// held notes, picks the sounding one by the stealing mode, glides the
// frequency linearly, ramps amplitude steps over the context's fade length,
// applies the pitch wheel and honours All Sound Off / All Notes Off.
class VorbelMIDIToFreqAmp : public KitModule {
public:
    enum ParameterIds : std::int32_t {
        StealingModeId = 0,
        GlideTimeId = 1,
        WheelRangeId = 2,
        AlwaysRetrigId = 3,
        SmoothId = 4,
    };
    enum Outputs : std::uint32_t { FrequencyOut, AmplitudeOut, GateOut, TriggerOut };
    enum StealingMode : std::int32_t { AlwaysSteal = 0, UseLowest = 1, UseHighest = 2, UseNewest = 3 };

    // Repeated note-ons without their ends pile up in the newest-note list;
    // past this many the oldest entry is forgotten.
    static constexpr std::size_t kNewestCapacity = 256;

    VorbelMIDIToFreqAmp();

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void dspInfoChanged() override;
    void initDSP() override;
    // Render thread.
    void start() override;
    void stop() override;
    void process() override;

private:
    void readGlide();
    void reset();
    void handleEvent(const MIDIEvent& e);
    void noteOn(std::int32_t n, float cents, std::uint8_t velocity);
    void noteEnd(std::int32_t n);
    void makeCurrent(std::int32_t n, bool retrigger, std::uint8_t velocity);
    void retarget();
    void advance(std::int32_t from, std::int32_t count);
    void removeNewest(std::int32_t n);
    std::int32_t noNote() const { return mode_ == UseHighest ? -1 : 129; }

    // Written by parameterChanged (any thread), read by the render thread.
    RelaxedAtomic<std::int32_t> modeSetting_{0};
    RelaxedAtomic<std::uint8_t> alwaysRetrig_{0};
    RelaxedAtomic<std::uint8_t> smooth_{1};
    RelaxedAtomic<double> wheelRange_{0.0};
    RelaxedAtomic<std::int32_t> glideLength_{0};
    RelaxedAtomic<std::uint8_t> pendingAllNotesOff_{0};

    // Render thread only.
    std::int32_t mode_ = 0;
    double frequency_;
    double targetFrequency_ = 0.0;
    double frequencyStep_ = 0.0;
    bool frequencyRising_ = false;
    double amplitude_ = 0.0;
    double targetAmplitude_ = 0.0;
    double amplitudeStep_ = 0.0;
    bool amplitudeRising_ = false;
    double wheelFactor_ = 1.0;
    std::int32_t currentNote_ = 129;
    std::array<std::uint8_t, 128> held_{};
    std::array<float, 128> heldCents_{};
    std::array<std::int32_t, kNewestCapacity> newest_{};
    std::size_t newestCount_ = 0;
    double gate_ = 0.0;
    double pendingTrigger_ = 0.0;
    std::vector<MIDIEventStep> steps_;
};

} // namespace kestro
