/*
 * Configures the multi remapper base for the note field of polyphonic aftertouch, passing the same
 * note texts for both text lists.
 */
#include "modules/midi/MIDIAftertouchRemapperMulti.h"

namespace kestro {

MIDIAftertouchRemapperMulti::MIDIAftertouchRemapperMulti()
    : MIDIMultiRemapper({.typeId = "com.kestro.MIDIAftertouchRemapperMulti", .typeName = "Multi Aftertouch Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                        Field::PolyPressure, {noteTexts("%s Aftertouch: %3d"), noteTexts("%s Aftertouch: %3d"), "MIDIAftertouchs"}, true) {}

} // namespace kestro
