/*
 * Builds polyphonic key pressure messages from a note number and a normalized value. propose turns
 * the current inputs into a candidate message.
 */
#include "modules/midiconv/MIDIAftertouchCreator.h"

namespace kestro {

namespace {
namespace aftertouch_creator {
// Listed in the order of the Inputs enum, whose members index the values in propose.
constexpr const char* kInputNames[] = {"Aftertouch Note Number [0,127]", "Aftertouch Normalized Value [0,1]",
                                       "Trigger"};
} // namespace aftertouch_creator
} // namespace

MIDIAftertouchCreator::MIDIAftertouchCreator(int discrete)
    : MIDIValueCreator({.typeId = "com.kestro.MIDIAftertouchCreator", .typeName = "Aftertouch Creator",
                        .ports = {.sampleIn = 3, .midiOut = 1}, .capabilitiesOff = CapRandomize,
                        .inputNames = aftertouch_creator::kInputNames,
                        .discreteTypeId = "com.kestro.discrete.MIDIAftertouchCreator"},
                       discrete != 0, 2, Reset::Table, 0, 0) {
    declareAutoDetect(AutoDetectId, true);
}

CreatorProposal MIDIAftertouchCreator::propose(const double* values) const {
    CreatorProposal p;
    // A note outside 0 .. 127 has no memory entry and no data byte: nothing goes.
    const std::int32_t k = creatorInteger(values[NoteIn], -1, 128);
    const std::int32_t m = note_rules::roundedTo127(values[ValueIn]);
    // k is read with limits one past each end, so a note number of 200 arrives as 128 and fails
    // here instead of being sent as key 127.
    p.sendable = k >= 0 && k <= 127 && m >= 0 && m <= 127;
    // The remaining fields are not filled in on this path, so sendable must be checked before they
    // are used.
    if (!p.sendable)
        return p;
    p.status = note_rules::kPolyPressure;
    // The slot is the note number, so the remembered value of one key is kept apart from that of
    // another.
    p.slot = k;
    p.value = m;
    p.data1 = static_cast<std::uint8_t>(k);
    p.data2 = static_cast<std::uint8_t>(m);
    return p;
}

} // namespace kestro
