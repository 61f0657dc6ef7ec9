/*
 * Adds no processing of its own: the constructor sets up MIDITransposer with status 0xA0,
 * polyphonic aftertouch in MIDI, and labels the two audio inputs that shift its number and value.
 */
#include "modules/midi/BasicMIDIAftertouchTransposer.h"

namespace kestro {

namespace {
namespace basic_aftertouch_transposer {
constexpr const char* kTwoInputs[] = {"Number transpose [-127, 127]", "Value transpose [-127, 127]"};
} // namespace basic_aftertouch_transposer
} // namespace

BasicMIDIAftertouchTransposer::BasicMIDIAftertouchTransposer()
    : MIDITransposer({.typeId = "com.kestro.BasicMIDIAftertouchTransposer", .typeName = "Aftertouch Transposer",
                      .ports = {.sampleIn = 2, .midiIn = 1, .midiOut = 1}, .inputNames = basic_aftertouch_transposer::kTwoInputs},
                     0xA0, 2, Source::Audio) {}

} // namespace kestro
