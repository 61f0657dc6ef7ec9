/*
 * Turns a controller number and a 0..1 value into a proposed controller change for the shared
 * creator base, as one 7-bit message or a 14-bit pair. The mode flag is copied into an atomic
 * whenever parameters change, and propose reads only that copy. The two modes treat bad input
 * differently: the pair mode refuses numbers and values out of range, the 7-bit mode clamps them.
 */
#include "modules/midiconv/MIDICCCreator.h"

namespace kestro {

namespace {
namespace cc_creator {
constexpr const char* kInputNames[] = {"CC Number [0,127]", "CC Normalized Value [0,1]", "Trigger"};
} // namespace cc_creator
} // namespace

MIDICCCreator::MIDICCCreator(int discrete)
    : MIDIValueCreator({.typeId = "com.kestro.MIDICCCreator", .typeName = "CC Creator",
                        .ports = {.sampleIn = 3, .midiOut = 1}, .capabilitiesOff = CapRandomize,
                        .inputNames = cc_creator::kInputNames,
                        .discreteTypeId = "com.kestro.discrete.MIDICCCreator"},
                       discrete != 0, 2, Reset::Table, 0, 0) {
    declare(FourteenBitId, FlagDecl{.name = "14bit CCs Mode", .value = false});
    declareAutoDetect(AutoDetectId, true);
}

bool MIDICCCreator::creatorParameterChanged(std::int32_t id) {
    if (id != ParamAllChanged && id != FourteenBitId)
        return false;
    fourteenBit_ = value<bool>(FourteenBitId, false) ? 1 : 0;
    // A new mode starts from reset memories, as a change of the flag does.
    return id == FourteenBitId;
}

CreatorProposal MIDICCCreator::propose(const double* values) const {
    CreatorProposal p;
    p.status = note_rules::kControlChange;
    if (fourteenBit_) {
        const std::int32_t n = creatorInteger(values[NumberIn], -1, 128);
        // NaN counts as 0. The added 0.5 makes the truncating cast round: an input of 0.5 gives
        // 8192, whose upper seven bits, 64, go into data2.
        const double w = std::isnan(values[ValueIn]) ? 0.0 : 16383.0 * values[ValueIn] + 0.5;
        // Testing the double before the cast keeps the conversion within the integer's range.
        // Controllers above 31 have no partner at n + 32.
        p.sendable = n >= 0 && n <= 31 && w >= 0.0 && w < 16384.0;
        if (!p.sendable)
            return p;
        p.slot = n;
        p.value = static_cast<std::int32_t>(w);
        p.data1 = static_cast<std::uint8_t>(n);
        p.data2 = static_cast<std::uint8_t>(p.value >> 7);
        p.pair = true;
        return p;
    }
    // Any number reaches a controller; any value a 7-bit byte.
    const std::int32_t r = creatorInteger(values[NumberIn], 0, 127);
    const std::int32_t m = std::clamp(note_rules::roundedTo127(values[ValueIn]), 0, 127);
    p.sendable = true;
    p.slot = r;
    p.value = m;
    p.data1 = static_cast<std::uint8_t>(r);
    p.data2 = static_cast<std::uint8_t>(m);
    return p;
}

} // namespace kestro
