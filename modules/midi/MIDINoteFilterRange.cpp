/*
 * Sets up a range filter over note numbers, declaring its two limits and the flag for other
 * messages, and supplies the number it tests.
 */
#include "modules/midi/MIDINoteFilterRange.h"

#include "engine/parameters/Parameter.h"

#include <tuple>

namespace kestro {

MIDINoteFilterRange::MIDINoteFilterRange()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDINoteFilterRange", .typeName = "Note Filter (Range)",
                       .ports = {.midiIn = 1, .midiOut = 2}, .outputNames = kFilterOutputNames},
                      127, false, true) {
    const ChoiceList notes = noteTexts("%s Note:%3d");
    for (const auto& [id, name, note] : {std::tuple{MinId, "Min Note", 0}, std::tuple{MaxId, "Max Note", 127}}) {
        Parameter* p = declare(id, IntDecl{.name = name, .value = note, .min = 0, .max = 127, .gui = GuiChoice});
        // Without a parameter there is nothing to attach the note texts to.
        if (!p)
            continue;
        p->addChoices(notes);
        shareChoiceList(p, "MIDINotes");
    }
    declare(OthersToRejectedId, FlagDecl{.name = "Send non-Note messages to rejected output"});
}

// -1 lies outside 0 to 127, so it cannot be mistaken for a note number.
std::int32_t MIDINoteFilterRange::testedValue(const MIDIEvent& e) const { return isNote(e) ? e.data1 & 0x7F : -1; }

} // namespace kestro
