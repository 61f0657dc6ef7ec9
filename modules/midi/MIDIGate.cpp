/*
 * process picks an output for each event from the gate sample, then lets routes_ override that
 * pick for notes alone.
 */
#include "modules/midi/MIDIGate.h"

namespace kestro {

namespace {
namespace midi_gate {
constexpr const char* kInputNames[] = {"Gate Signal"};
} // namespace midi_gate
} // namespace

MIDIGate::MIDIGate()
    : MIDIModule({.typeId = "com.kestro.MIDIGate", .typeName = "MIDI Gate",
                  .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 2}, .guiState = 2,
                  .inputNames = midi_gate::kInputNames, .outputNames = kFilterOutputNames}) {}

void MIDIGate::process() {
    for (const MIDIEvent& e : input()) {
        // The comparison is exact: 0.999 and 2.0 reject just as 0.0 does.
        std::uint8_t output = audioAt(GateIn, e.offset) == 1.0 ? FilteredOut : RejectedOut;
        if (isNote(e))
            output = routes_.follow(e, isNoteOn(e), output);
        send(output, e);
    }
}

} // namespace kestro
