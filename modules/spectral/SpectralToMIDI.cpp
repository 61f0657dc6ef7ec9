#include "modules/spectral/SpectralToMIDI.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDIEvent.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>

namespace kestro {

SpectralToMIDI::SpectralToMIDI()
    : KitModule({.typeId = "com.kestro.SpectralToMidi", .typeName = "Spectral To MIDI",
                 .ports = {.midiOut = 1, .magnitudeIn = 1, .frequencyIn = 1}}) {
    declare(ThresholdId, NumberDecl{.name = "Detection Threshold", .value = 0.5});
    declare(MicrotonalId, FlagDecl{.name = "Add Microtonal info to notes"});
}

void SpectralToMIDI::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == ThresholdId || id == ParamAllChanged)
        threshold_.store(value<double>(ThresholdId, 0.5), std::memory_order_relaxed);
    if (id == MicrotonalId || id == ParamAllChanged)
        microtonal_.store(value<bool>(MicrotonalId, false), std::memory_order_relaxed);
}

// The floor rises to each accepted magnitude, so the last candidate is the
// loudest; the logarithm is taken only above the floor.
SpectralToMIDI::Candidate SpectralToMIDI::loudestNote() const {
    Candidate candidate;
    auto floor = static_cast<float>(threshold_.load(std::memory_order_relaxed));
    const bool microtonal = microtonal_.load(std::memory_order_relaxed);
    for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k) {
        const float* f = frequencyIn[0][k];
        const float* m = magnitudeIn[0][k];
        for (std::uint32_t b = 0; b < dspInfo->numBins; ++b) {
            if (!(m[b] > floor) || !(f[b] > 0.0f))
                continue;
            std::int32_t note = 0;
            float cents = 0.0f;
            if (!note_rules::noteOfFrequency(f[b], note, cents))
                continue;
            floor = m[b];
            candidate = {true, note, microtonal ? cents : 0.0f};
        }
    }
    return candidate;
}

void SpectralToMIDI::sendNote(std::uint8_t note, std::uint8_t velocity, std::int32_t offset, float cents) {
    MIDIEvent event = makeMIDIEvent(note_rules::kNoteOn, note, velocity, offset);
    event.cents = cents;
    midiOut[0].push_back(event);
}

void SpectralToMIDI::process() {
    // A mute or bypass ended the note downstream (the output's open notes
    // end when the mode empties it): it is no longer sounding, so a steady
    // tone starts it again instead of holding silence.
    if (currentNote_ != -1) {
        const MIDINoteRoom* open = outputNotes(0);
        if (open && !open->openKeys().test(static_cast<std::size_t>(currentNote_)))
            currentNote_ = -1;
    }
    const Candidate candidate = loudestNote();
    if (candidate.found && candidate.note == currentNote_)
        return;
    const bool ending = currentNote_ != -1;
    if (ending)
        sendNote(static_cast<std::uint8_t>(currentNote_), 0, 0, currentCents_);
    if (!candidate.found) {
        currentNote_ = -1;
        return;
    }
    currentNote_ = candidate.note;
    currentCents_ = candidate.cents;
    // After a note end the new note follows one sample later, or at the
    // same offset (after it) when the block has only one sample.
    const std::int32_t offset = ending ? std::min(1, dspInfo->bufferSize - 1) : 0;
    sendNote(static_cast<std::uint8_t>(candidate.note), 100, offset, candidate.cents);
}

} // namespace kestro
