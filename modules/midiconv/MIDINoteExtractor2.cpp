/*
 * Turns note messages into frequency, amplitude and two trigger outputs. The audio path walks a
 * list of advance and event steps: an event only changes the stored state, and the next write
 * spreads that state over the following samples. The discrete path emits the values at each
 * event's offset and keeps no state between events.
 */
#include "modules/midiconv/MIDINoteExtractor2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/poly/VoiceAllocator.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace note_extractor2 {
constexpr const char* kOutputNames[] = {"Frequency (Hz) [7.943, 12911.417]", "Amplitude [0, 1]", "Note On Trigger",
                                        "Note Off Trigger"};
// The mask drops the channel and the bit that tells 0x80 from 0x90: 0x93 gives 0x80 and passes,
// 0xA0 stays 0xA0 and does not.
bool used(const MIDIEvent& e) { return (e.status & 0xE0) == 0x80; }
double amplitudeOf(const MIDIEvent& e) {
    // A note-off gives 0 whatever its velocity byte holds; a note-on of velocity 64 gives about
    // 0.504.
    return note_rules::kindOf(e) == note_rules::kNoteOff ? 0.0 : note_rules::low7(e.data2) / 127.0;
}
} // namespace note_extractor2
} // namespace

MIDINoteExtractor2::MIDINoteExtractor2(int discrete)
    : TwinModule({.typeId = "com.kestro.MIDINoteExtractor2", .typeName = "Note Extractor 2",
                  .ports = {.sampleOut = 4, .midiIn = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                  .guiState = 2, .outputNames = note_extractor2::kOutputNames,
                  .discreteTypeId = "com.kestro.discrete.MIDINoteExtractor2"},
                 discrete != 0) {
    steps_.reserve(32);
}

void MIDINoteExtractor2::write(std::int32_t from, std::int32_t count) {
    // Returning before the triggers are cleared keeps a pending pulse for the next write, which
    // may come in the next block.
    if (count <= 0)
        return;
    std::fill_n(sampleOut[FrequencyOut] + from, count, static_cast<Sample>(frequency_));
    std::fill_n(sampleOut[AmplitudeOut] + from, count, static_cast<Sample>(amplitude_));
    std::fill_n(sampleOut[NoteOnOut] + from, count, Sample(0));
    std::fill_n(sampleOut[NoteOffOut] + from, count, Sample(0));
    // The pulse goes into the first sample of the run only, over the zeros just filled in;
    // clearing the members afterwards stops it from repeating.
    sampleOut[NoteOnOut][from] = static_cast<Sample>(noteOn_);
    sampleOut[NoteOffOut][from] = static_cast<Sample>(noteOff_);
    noteOn_ = noteOff_ = 0.0;
}

void MIDINoteExtractor2::processAudio() {
    const std::int32_t block = dspInfo->bufferSize;
    buildMIDIEventSteps(midiIn[0], steps_, static_cast<std::uint32_t>(block), 1);
    std::int32_t position = 0;
    for (const MIDIEventStep& step : steps_) {
        if (step.kind == MIDIEventStep::kAdvance) {
            // The clamp keeps the sum of all runs within the block, so write never passes the end
            // of the output buffers.
            const std::int32_t count = std::clamp(step.samples, 0, block - position);
            write(position, count);
            position += count;
            continue;
        }
        const MIDIEvent& e = step.event;
        if (!note_extractor2::used(e))
            continue;
        frequency_ = static_cast<double>(noteFrequency(note_rules::low7(e.data1))) *
                     std::pow(2.0, static_cast<double>(note_rules::heldCents(e.cents)) / 1200.0);
        // A note-on of velocity 0 has amplitude 0 and so raises the note-off trigger. Several
        // events before one write leave the last frequency and amplitude, but may raise both
        // triggers.
        amplitude_ = note_extractor2::amplitudeOf(e);
        (amplitude_ != 0.0 ? noteOn_ : noteOff_) = 1.0;
    }
    write(position, block - position);
}

#if VORBEL_HAS_DISCRETE
void MIDINoteExtractor2::processDiscrete() {
    const std::int32_t block = dspInfo->bufferSize;
    buildMIDIEventSteps(midiIn[0], steps_, static_cast<std::uint32_t>(block), 1);
    for (const MIDIEventStep& step : steps_) {
        const MIDIEvent& e = step.event;
        if (step.kind != MIDIEventStep::kEvent || !note_extractor2::used(e))
            continue;
        const auto offset = static_cast<std::uint32_t>(std::clamp(e.offset, 0, std::max(block - 1, 0)));
        const double f = static_cast<double>(noteFrequency(note_rules::low7(e.data1)) *
                                             std::pow(2.0f, note_rules::heldCents(e.cents) / 1200.0f));
        const double a = note_extractor2::amplitudeOf(e);
        emitValue(FrequencyOut, offset, f);
        emitValue(AmplitudeOut, offset, a);
        // The trigger is emitted after the frequency and amplitude it belongs to.
        emitValue(a != 0.0 ? NoteOnOut : NoteOffOut, offset, 1.0);
    }
}
#endif

} // namespace kestro
