/*
 * Adds no processing of its own: the constructor sets up MIDITransposer with status 0xB0, control
 * change in MIDI, and labels the two audio inputs for number and value.
 */
#include "modules/midi/BasicMIDICCTransposer.h"

namespace kestro {

namespace {
namespace basic_cc_transposer {
constexpr const char* kTwoInputs[] = {"Number transpose [-127, 127]", "Value transpose [-127, 127]"};
} // namespace basic_cc_transposer
} // namespace

BasicMIDICCTransposer::BasicMIDICCTransposer()
    : MIDITransposer({.typeId = "com.kestro.BasicMIDICCTransposer", .typeName = "CC Transposer",
                      .ports = {.sampleIn = 2, .midiIn = 1, .midiOut = 1}, .inputNames = basic_cc_transposer::kTwoInputs},
                     0xB0, 2, Source::Audio) {}

} // namespace kestro
