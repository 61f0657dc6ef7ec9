/*
 * Configures the table remapper for notes, using note texts for both entries and choices, with the
 * octave link.
 */
#include "modules/midi/MIDINoteRemapperMulti.h"

namespace kestro {

MIDINoteRemapperMulti::MIDINoteRemapperMulti()
    : MIDIMultiRemapper({.typeId = "com.kestro.MIDINoteRemapperMulti", .typeName = "Multi Note Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                        Field::Note, {noteTexts("%s Note:%3d"), noteTexts("%s Note:%3d"), "MIDINotes"}, true) {}

} // namespace kestro
