/*
 * Sets up the shared multi remapper for the program field with two lists of 128 texts; the
 * handling of events is left to the base class.
 */
#include "modules/midi/MIDIPCRemapperMulti.h"

namespace kestro {

MIDIPCRemapperMulti::MIDIPCRemapperMulti()
    : MIDIMultiRemapper({.typeId = "com.kestro.MIDIPCRemapperMulti", .typeName = "Multi PC Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                        Field::Program, {numberedTexts(" Program Change # %3d", 128), numberedTexts(" Program Change #%3d", 128), "MIDIPCs"}, false) {}

} // namespace kestro
