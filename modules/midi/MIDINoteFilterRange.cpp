#include "modules/midi/MIDINoteFilterRange.h"

namespace kestro {

MIDINoteFilterRange::MIDINoteFilterRange()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDINoteFilterRange", .typeName = "Note Filter (Range)",
                       .ports = {.midiIn = 1, .midiOut = 2}, .outputNames = kFilterOutputNames},
                      127, false, true) {
    const std::vector<std::string> notes = noteTexts("%s Note:%3d");
    declareChoices(MinId, "Min Note", notes, 0.0, "MIDINotes");
    declareChoices(MaxId, "Max Note", notes, 127.0, "MIDINotes");
    declare(OthersToRejectedId, FlagDecl{.name = "Send non-Note messages to rejected output"});
}

std::int32_t MIDINoteFilterRange::testedValue(const MIDIEvent& e) const { return isNote(e) ? e.data1 & 0x7F : -1; }

} // namespace kestro
