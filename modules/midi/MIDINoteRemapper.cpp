/*
 * Configures the single remapper for the note field, with note texts as its choices.
 */
#include "modules/midi/MIDINoteRemapper.h"

namespace kestro {

MIDINoteRemapper::MIDINoteRemapper()
    : MIDISingleRemapper({.typeId = "com.kestro.MIDINoteRemapper", .typeName = "Note Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                         Field::Note, noteTexts("%s Note: %3d")) {}

} // namespace kestro
