/*
 * Turns a number into a program change proposal. propose always fills in a status and a data byte,
 * but only sendable tells whether they form a valid message.
 */
#include "modules/midiconv/MIDIProgramChangeCreator.h"

#include <limits>

namespace kestro {

namespace {
namespace program_creator {
constexpr const char* kInputNames[] = {"Program Change Number [0,127]", "Trigger"};
// Program changes have no per-block budget.
constexpr std::int32_t kUnbounded = std::numeric_limits<std::int32_t>::max() / 2;
} // namespace program_creator
} // namespace

MIDIProgramChangeCreator::MIDIProgramChangeCreator(int discrete)
    : MIDIValueCreator({.typeId = "com.kestro.MIDIProgramChangeCreator", .typeName = "Program Change Creator",
                        .ports = {.sampleIn = 2, .midiOut = 1}, .capabilitiesOff = CapRandomize,
                        .inputNames = program_creator::kInputNames,
                        .discreteTypeId = "com.kestro.discrete.MIDIProgramChangeCreator"},
                       discrete != 0, 1, Reset::MinusOne, -1, program_creator::kUnbounded) {
    declareAutoDetect(AutoDetectId, true);
}

CreatorProposal MIDIProgramChangeCreator::propose(const double* values) const {
    // The limits lie one step outside the valid range on each side, so a number such as 200 ends
    // at 128 and fails the test below instead of becoming program 127.
    CreatorProposal p;
    // Programs outside 0 .. 127 have no data byte: nothing goes.
    const std::int32_t program = creatorInteger(values[ProgramIn], -1, 128);
    p.sendable = program >= 0 && program <= 127;
    p.status = note_rules::kProgramChange;
    p.value = program;
    // The mask also runs for refused numbers, where 128 would become 0, so sendable must be
    // checked before this byte is used.
    p.data1 = static_cast<std::uint8_t>(program & 0x7F);
    return p;
}

} // namespace kestro
