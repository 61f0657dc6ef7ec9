/*
 * Turns a 0..1 value into a proposed channel pressure message for the shared creator base, with no
 * mode to choose and auto detection as the one parameter declared here.
 */
#include "modules/midiconv/MIDIChannelPressureCreator.h"

namespace kestro {

namespace {
namespace pressure_creator {
constexpr const char* kInputNames[] = {"Channel Pressure Normalized Value [0,1]", "Trigger"};
} // namespace pressure_creator
} // namespace

MIDIChannelPressureCreator::MIDIChannelPressureCreator(int discrete)
    : MIDIValueCreator({.typeId = "com.kestro.MIDIChannelPressureCreator", .typeName = "Channel Pressure Creator",
                        .ports = {.sampleIn = 2, .midiOut = 1}, .capabilitiesOff = CapRandomize,
                        .inputNames = pressure_creator::kInputNames,
                        .discreteTypeId = "com.kestro.discrete.MIDIChannelPressureCreator"},
                       discrete != 0, 1, Reset::Zero, 0, 0) {
    declareAutoDetect(AutoDetectId, true);
}

CreatorProposal MIDIChannelPressureCreator::propose(const double* values) const {
    CreatorProposal p;
    const std::int32_t m = note_rules::roundedTo127(values[ValueIn]);
    // Values that round outside 0..127 are refused, not clamped.
    p.sendable = m >= 0 && m <= 127;
    p.status = note_rules::kChannelPressure;
    p.value = m;
    // The mask keeps data1 a 7-bit byte even in a refused proposal, where an m of 128 would give
    // 0; value keeps the full number.
    p.data1 = static_cast<std::uint8_t>(m & 0x7F);
    return p;
}

} // namespace kestro
