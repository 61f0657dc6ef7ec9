/*
 * Configures the multi remapper base for controller numbers, with plain numbers in one text list
 * and named controllers in the other.
 */
#include "modules/midi/MIDICCRemapperMulti.h"

namespace kestro {

MIDICCRemapperMulti::MIDICCRemapperMulti()
    : MIDIMultiRemapper({.typeId = "com.kestro.MIDICCRemapperMulti", .typeName = "Multi CC Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                        Field::Controller, {numberedTexts(" CC#%3d", 128), controllerTexts(" CC#%3d : %s"), "MIDICCs"}, false) {}

} // namespace kestro
