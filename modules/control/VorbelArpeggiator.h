#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/control/ArpeggioEngine.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Plays the notes held at its MIDI input one at a time, in the order of
// "Arp Mode", over one to three octaves. Variant 0 steps every "Duration"
// of its sync source's tempo (120 BPM without one), variant 1 every
// duration its audio input gives in quarter notes, variant 2 at every
// trigger of its audio input. The note bookkeeping is the ArpeggioEngine.
//
// Parameter changes arrive on any thread; they are recorded and applied at
// the start of the next block, on the render thread, since several of them
// edit the held-note list.
//
// Type identifiers "com.kestro.Arpeggiator", "com.kestro.Arpeggiator.basic",
// "com.kestro.Arpeggiator.trigger".
class VorbelArpeggiator : public KitModule {
public:
    enum Variant : int { Full = 0, Basic = 1, Trigger = 2 };
    enum ParameterIds : std::int32_t {
        ModeId = 2,
        PlayModeId = 3,
        DurationId = 4,
        OctaveRangeId = 5,
        VelocityId = 7,
        GateRatioId = 8,
        OneNoteRepeatId = 9,
        ProportionalId = 10,
        SwingId = 11,
        NoteOffNotCountedId = 12,
        NoteOffInputStepsId = 13,
    };

    explicit VorbelArpeggiator(int variant = Full);

    void initDSP() override;
    void dspInfoChanged() override;
    void start() override {}
    void stop() override {}
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    int variant() const { return variant_; }
    // Tests: the engine's random modes draw from a seeded generator.
    void seedRandom(std::uint64_t seed) { engine_.seedRandom(seed); }
    const ArpeggioEngine& engine() const { return engine_; }

    // Step length in quarter notes of a "Duration" index; 1.0 outside 0-12.
    static double durationOf(std::int32_t index);

private:
    void applyPending();
    void followTempo();
    void writeQueued(int triggerOffset);
    void handleEvent(const MIDIEvent& event);
    void handleTriggerEvent(const MIDIEvent& event);
    void scanTriggers(int from, int to);
    bool stepsOnRelease(int note) const;
    void writeEvent(const ArpNote& record, int offset);
    void send(const MIDIEvent& e);

    const int variant_;
    ArpeggioEngine engine_;
    // The output's room, with a place kept for the note-off of every note
    // that went out; render thread.
    MIDINoteRoom room_;
    double lastSourceTempo_ = 120.0;
    bool linked_ = false;
    std::int32_t lastNoteOn_ = -1;
    bool noteOffNotCounted_ = false;
    bool noteOffInputSteps_ = true;

    // Written by parameterChanged (any thread), taken by the next block.
    std::atomic<std::uint32_t> pending_{0};
    RelaxedAtomic<std::int32_t> mode_{0};
    RelaxedAtomic<std::int32_t> playMode_{0};
    RelaxedAtomic<double> duration_{0.25};
    RelaxedAtomic<std::int32_t> octaveRange_{0};
    RelaxedAtomic<std::int32_t> velocityMode_{0};
    RelaxedAtomic<double> gate_{0.1};
    RelaxedAtomic<bool> oneNoteRepeat_{true};
    RelaxedAtomic<bool> proportional_{false};
    RelaxedAtomic<double> swing_{0.0};
    RelaxedAtomic<bool> noteOffNotCountedParam_{false};
    RelaxedAtomic<bool> noteOffInputStepsParam_{true};
};

} // namespace kestro
