/*
 * Splits each block at its incoming events and runs the echo engine over the stretches between
 * them. At each event the engine first gets the interval and is advanced to that offset, its due
 * output is drained, and then the event is offered to it or passed on. Parameter changes only
 * store values in atomics, which the render thread hands to the engine as it processes.
 */
#include "modules/midiconv/VorbelMIDIEcho.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "engine/sync/SyncSource.h"
#include "modules/midiconv/NoteRules.h"

#include <cmath>

namespace kestro {

namespace {
namespace midi_echo {
constexpr const char* kInputNames[] = {"Duration in PPQ, ]0.0, ...]"};
constexpr const char* kDurations[] = {"1/2", "1/3", "1/4", "1/6", "1/8", "1/12", "1/16",
                                      "1/32", "1/48", "1/64", "1/96", "1/1", "1/24"};
// Parallel to kDurations, index by index: each value is 4 divided by the name's denominator, so
// "1/12" gives 1/3 of a quarter note. The last index, 12, is also the upper bound in
// parameterChanged.
constexpr double kQuarterNotes[] = {2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25,
                                    0.125, 1.0 / 12.0, 1.0 / 16.0, 1.0 / 24.0, 4.0, 1.0 / 6.0};
// NaN is tested first because std::clamp would hand it back unchanged.
double unit(double v, double fallback) { return std::isnan(v) ? fallback : std::clamp(v, 0.0, 1.0); }
} // namespace midi_echo
} // namespace

VorbelMIDIEcho::VorbelMIDIEcho(bool basic)
    : MIDIModule({.typeId = basic ? "com.kestro.MIDIEcho.basic" : "com.kestro.MIDIEcho", .typeName = "MIDI Echo",
                  .ports = {.sampleIn = basic ? 1u : 0u, .midiIn = 1, .midiOut = 1}, .capabilitiesOn = 2,
                  .inputNames = midi_echo::kInputNames}),
      basic_(basic) {
    if (!basic)
        declare(DurationId, ChoiceDecl{.name = "Duration", .choices = midi_echo::kDurations, .value = 2.0});
    declare(SwingId, NumberDecl{.name = "Swing", .value = 0.0, .precision = 8, .gui = GuiSlider});
    declare(DecayId, NumberDecl{.name = "Decay", .value = 0.3, .precision = 8, .gui = GuiSlider});
    declare(MonoId, FlagDecl{.name = "Mono Mode", .value = true});
}

void VorbelMIDIEcho::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    // The basic variant declares no Duration parameter, so it must not be read there.
    if (!basic_ && (all || id == DurationId))
        interval_ = midi_echo::kQuarterNotes[intInRange(DurationId, 0, 12, 2)];
    if (all || id == SwingId)
        swing_ = midi_echo::unit(value<double>(SwingId, 0.0), 0.0);
    if (all || id == DecayId)
        decay_ = midi_echo::unit(value<double>(DecayId, 0.3), 0.3);
    if (all || id == MonoId)
        mono_ = value<bool>(MonoId, true) ? 1 : 0;
}

void VorbelMIDIEcho::initDSP() {
    MIDIModule::initDSP();
    sampleRate_ = dspInfo->sampleRate;
}

void VorbelMIDIEcho::dspInfoChanged() {
    MIDIModule::dspInfoChanged();
    sampleRate_ = dspInfo->sampleRate;
}

double VorbelMIDIEcho::tempo() const {
    SyncSource* source = getSyncSource();
    if (!source)
        return 120.0;
    const double t = source->getSourceSyncInfo().tempo;
    // NaN falls to the lower limit along with slow tempos; without the test it would reach the
    // engine's timing.
    return std::isnan(t) || t < 10.0 ? 10.0 : std::min(t, 500.0);
}

// Offsets outside the block read its nearest sample; not a number, an
// infinity or a duration of 0 or below means one quarter note.
double VorbelMIDIEcho::intervalAt(std::int32_t offset) const {
    if (!basic_)
        return interval_;
    const double d = static_cast<double>(audioAt(0, offset));
    return d > 0.0 && std::isfinite(d) ? d : 1.0;
}

void VorbelMIDIEcho::process() {
    const std::int32_t block = dspInfo->bufferSize;
    const double bpm = tempo(), rate = sampleRate_;
    engine_.setMonoMode(mono_ != 0);
    engine_.setShape(swing_, decay_);
    // Set even when no event arrives, since the advance after the loop then runs on the interval
    // at sample 0.
    engine_.setTiming(bpm, rate, intervalAt(0));
    std::vector<MIDIEvent>& out = midiOut[0];
    std::int32_t p = 0;
    for (const MIDIEvent& e : input()) {
        // Offsets outside the block, or out of order, count at the nearest sample inside it.
        const std::int32_t o = std::clamp(e.offset, p, std::max(block - 1, p));
        // Timing goes in before the advance, so the stretch leading up to an event uses the
        // interval read at that event. In a 64-sample block, an event at 70 counts at 63, and one
        // at 10 following one at 20 counts at 20.
        engine_.setTiming(bpm, rate, intervalAt(o));
        engine_.advance(o - p, p, block);
        engine_.drain(out, o, kMaxOutputEvents, kMaxOutputEnds);
        const std::uint8_t note = note_rules::low7(e.data1);
        bool passed = true;
        if (note_rules::isNoteOn(e))
            passed = !engine_.noteOn(note, o, note_rules::channelOf(e), note_rules::low7(e.data2) / 127.0f, e.cents);
        else if (note_rules::isNoteEnd(e))
            passed = !engine_.noteOff(note, o, note_rules::channelOf(e), e.cents);
        // An event the engine took is not sent on. With 1024 events already out, a note-on is
        // dropped while a note end still has room.
        if (passed && out.size() < (note_rules::isNoteEnd(e) ? kMaxOutputEnds : kMaxOutputEvents))
            out.push_back(e);
        p = o;
    }
    // Covers the samples from the last event to the block's end, with the interval read at that
    // event.
    engine_.advance(block - p, p, block);
    engine_.drain(out, block - 1, kMaxOutputEvents, kMaxOutputEnds);
    engine_.endBlock(block);
}

} // namespace kestro
