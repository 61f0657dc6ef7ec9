/*
 * Turns a value of -1 to 1 into a 14-bit pitch bend proposal. The constructor sets up the ports
 * and the message budget, and propose computes the bend and its two data bytes from the current
 * inputs.
 */
#include "modules/midiconv/MIDIPitchbendCreator.h"

namespace kestro {

namespace {
namespace bend_creator {
constexpr const char* kInputNames[] = {"Normalized Value [-1,1]", "Trigger"};
} // namespace bend_creator
} // namespace

// One message more per block than the other creators allow.
MIDIPitchbendCreator::MIDIPitchbendCreator(int discrete)
    : MIDIValueCreator({.typeId = "com.kestro.MIDIPitchbendCreator", .typeName = "Pitchbend Creator",
                        .ports = {.sampleIn = 2, .midiOut = 1}, .capabilitiesOff = CapRandomize,
                        .inputNames = bend_creator::kInputNames,
                        .discreteTypeId = "com.kestro.discrete.MIDIPitchbendCreator"},
                       discrete != 0, 1, Reset::None, -1, 1) {
    declareAutoDetect(AutoDetectId, false);
}

CreatorProposal MIDIPitchbendCreator::propose(const double* values) const {
    CreatorProposal p;
    // An input of -1 gives 0, 0 gives 8192 and 1 gives 16384, one too many for 14 bits, which the
    // clamp lowers to 16383.
    const std::int32_t b = creatorInteger(8192.0 * values[ValueIn], -16384, 16384) + 8192;
    const std::int32_t bend = std::clamp(b, 0, 16383);
    p.sendable = true;
    p.status = note_rules::kPitchBend;
    p.value = bend;
    // The low seven bits go first: 8192 becomes data bytes 0 and 64.
    p.data1 = static_cast<std::uint8_t>(bend & 0x7F);
    p.data2 = static_cast<std::uint8_t>(bend >> 7);
    return p;
}

} // namespace kestro
