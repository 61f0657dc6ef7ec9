/*
 * Turns note-ons or one controller into a smoothed sample signal. parameterChanged copies the
 * parameters into atomic fields, which process reads on the render thread. There each matching
 * event sets target_, and fill moves current_ towards it sample by sample. In learn mode an event
 * first rewrites the mode, channel and controller parameters through setAndAnnounce.
 */
#include "modules/midiconv/MIDIToValue.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/midiconv/NoteRules.h"

#include <cmath>

namespace kestro {

namespace {
namespace midi_to_value {
constexpr const char* kOutputNames[] = {"Value Output [0, 1]"};
constexpr double kMinSmoothing = 1.0;
constexpr double kMaxSmoothing = 60000.0;
} // namespace midi_to_value
} // namespace

MIDIToValue::MIDIToValue()
    : MIDIModule({.typeId = "com.kestro.MIDIToValue", .typeName = "MIDI To Value",
                  .ports = {.sampleOut = 1, .midiIn = 1}, .outputNames = midi_to_value::kOutputNames}) {
    declareChoices(ControllerId, "CC #", numberedTexts("%d", 128), 0.0, "");
    declare(UseNotesId, FlagDecl{.name = "Use Notes", .value = false});
    declareChoices(ChannelId, "Channel #", numberedTexts("%d", 16, 1), 0.0, "");
    declare(SmoothingId, NumberDecl{.name = "Smoothing", .value = 500.0, .min = midi_to_value::kMinSmoothing,
                                    .max = midi_to_value::kMaxSmoothing, .step = 0.01, .unit = "ms", .precision = 3});
    if (Parameter* learn = declare(LearnId, FlagDecl{.name = "Learn", .value = false}))
        learn->setStrict(true);
}

void MIDIToValue::readSmoothing() {
    // Out of range (a layout, OSC) is held to 1 .. 60000 ms: a negative time
    // would make the output grow without bound.
    double ms = value<double>(SmoothingId, 500.0);
    // NaN needs its own test because std::clamp would let it through, and k_ and then the output
    // would become NaN.
    ms = std::isnan(ms) ? 500.0 : std::clamp(ms, midi_to_value::kMinSmoothing, midi_to_value::kMaxSmoothing);
    const double rate = dspInfo ? dspInfo->sampleRate : 44100.0;
    // The constant is ln(0.01), so after the smoothing time 1 % of the distance is left. At 500 ms
    // and 44100 Hz that takes 22050 samples, with k_ about 0.99979.
    k_ = std::exp(-4.605170185988091 / (ms * rate / 1000.0));
}

void MIDIToValue::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (all || id == ControllerId)
        controller_ = intInRange(ControllerId, 0, 127);
    if (all || id == UseNotesId) {
        const bool notes = value<bool>(UseNotesId, false);
        useNotes_ = notes ? 1 : 0;
        // The old target came from a note number, so leaving note mode drops it. The flag leaves
        // the write to process, which owns target_; a change of all parameters keeps the target.
        if (!notes && !all)
            targetReset_ = 1;
    }
    if (all || id == ChannelId)
        channel_ = intInRange(ChannelId, 0, 15);
    if (all || id == SmoothingId)
        readSmoothing();
    if (all || id == LearnId)
        learn_ = value<bool>(LearnId, false) ? 1 : 0;
}

void MIDIToValue::dspInfoChanged() {
    MIDIModule::dspInfoChanged();
    // k_ depends on the sample rate, so it is computed again here.
    readSmoothing();
}

void MIDIToValue::setAndAnnounce(std::int32_t id, double v) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, v);
        fireParameterUpdate(p, true);
    }
}

void MIDIToValue::learnFrom(const MIDIEvent& e) {
    const bool note = note_rules::kindOf(e) == note_rules::kNoteOn;
    setAndAnnounce(UseNotesId, note ? 1.0 : 0.0);
    // A learned note leaves the controller number as it was.
    if (!note)
        setAndAnnounce(ControllerId, note_rules::low7(e.data1));
    setAndAnnounce(ChannelId, note_rules::channelOf(e));
    setAndAnnounce(LearnId, 0.0);
}

void MIDIToValue::fill(std::int32_t from, std::int32_t to) {
    const double k = k_;
    Sample* out = sampleOut[0];
    for (std::int32_t i = from; i < to; ++i) {
        // Each sample keeps the share k of the distance to the target: with k 0.5 and target 1, 0
        // goes to 0.5, then 0.75. current_ carries over between calls, so the ranges must follow
        // each other without gaps or overlaps.
        current_ = target_ * (1.0 - k) + k * current_;
        out[i] = static_cast<Sample>(current_);
    }
}

void MIDIToValue::process() {
    if (targetReset_) {
        targetReset_ = 0;
        target_ = 0.0;
    }
    const std::int32_t block = dspInfo->bufferSize;
    std::int32_t position = 0;
    for (const MIDIEvent& e : input()) {
        const std::uint8_t kind = note_rules::kindOf(e);
        if (kind != note_rules::kNoteOn && kind != note_rules::kControlChange)
            continue;
        // Learning comes before the channel test, so it accepts an event on any channel.
        if (learn_)
            learnFrom(e);
        if (note_rules::channelOf(e) != channel_)
            continue;
        double v = 0.0;
        if (useNotes_) {
            // A note-on with velocity 0 is a note-off in MIDI; it is skipped, so the value of the
            // last note is held.
            if (kind != note_rules::kNoteOn || note_rules::low7(e.data2) == 0)
                continue;
            v = note_rules::normalised7(e.data1);
        } else {
            if (kind != note_rules::kControlChange || note_rules::low7(e.data1) != controller_)
                continue;
            v = note_rules::normalised7(e.data2);
        }
        // Offsets outside the block, or out of order, take effect at the nearest sample not yet written.
        const std::int32_t at = std::clamp(e.offset, position, block);
        // The samples before the event must be written with the old target. In a block of 64, an
        // event at 10 fills 0 to 9 first, and the final fill writes 10 to 63 with the new target.
        fill(position, at);
        position = at;
        target_ = v;
    }
    fill(position, block);
    // Ends a decay towards 0 before it runs on into denormal numbers.
    if (std::fabs(current_) < 1e-10)
        current_ = 0.0;
}

} // namespace kestro
