/*
 * Configures the single remapper base to rewrite controller numbers, with named controllers as its
 * texts.
 */
#include "modules/midi/MIDICCRemapper.h"

namespace kestro {

MIDICCRemapper::MIDICCRemapper()
    : MIDISingleRemapper({.typeId = "com.kestro.MIDICCRemapper", .typeName = "CC Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                         Field::Controller, controllerTexts(" CC#%3d : %s")) {}

} // namespace kestro
