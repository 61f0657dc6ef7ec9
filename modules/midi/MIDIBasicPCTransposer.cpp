/*
 * Configures the transposer base for program changes (0xC0), whose single data byte is shifted by
 * the audio input.
 */
#include "modules/midi/MIDIBasicPCTransposer.h"

namespace kestro {

namespace {
namespace basic_pc_transposer {
// One entry, matching the single sample input declared below.
constexpr const char* kOneInput[] = {"Number transpose [-127, 127]"};
} // namespace basic_pc_transposer
} // namespace

MIDIBasicPCTransposer::MIDIBasicPCTransposer()
    : MIDITransposer({.typeId = "com.kestro.MIDIBasicPCTransposer", .typeName = "PC Transposer",
                      .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1}, .inputNames = basic_pc_transposer::kOneInput},
                     0xC0, 1, Source::Audio) {}

} // namespace kestro
