/*
 * Ties the catalogue names of the MIDI sequencing modules to the functions that build them. Each
 * table row pairs a name with an instantiation of makeBuiltin, which also lists any extra
 * constructor argument type, and the one function hands the whole table to the catalogue.
 */
#include "modules/midiseq/registerMIDISequencingModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/midiseq/MIDIBasicDelay.h"
#include "modules/midiseq/MIDIBuffer.h"
#include "modules/midiseq/MIDIDelay.h"
#include "modules/midiseq/MIDIFileLooper.h"
#include "modules/midiseq/MIDIFileRecorder.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "modules/midiseq/MIDIQuantizer.h"
#include "modules/midiseq/MIDISyncedBuffer.h"
#include "modules/midiseq/MIDISyncedDelay.h"

namespace kestro {

namespace {
namespace midiseq_makers {

// The quantizer's bool is the basic flag of its second entry; the players'
// int their number of outputs.
constexpr MakerBinding kBindings[] = {
    {"MIDIDelay", &makeBuiltin<MIDIDelay>},
    {"MIDIBasicDelay", &makeBuiltin<MIDIBasicDelay>},
    {"MIDISyncedDelay", &makeBuiltin<MIDISyncedDelay>},
    {"MIDIQuantizer", &makeBuiltin<MIDIQuantizer, bool>},
    {"MIDIBuffer", &makeBuiltin<MIDIBuffer>},
    {"MIDISyncedBuffer", &makeBuiltin<MIDISyncedBuffer>},
    {"MIDIFilePlayer", &makeBuiltin<MIDIFilePlayer, int>},
    {"MIDIFileLooper", &makeBuiltin<MIDIFileLooper, int>},
    {"MIDIFileRecorder", &makeBuiltin<MIDIFileRecorder>},
};

} // namespace midiseq_makers
} // namespace

bool registerMIDISequencingModules() {
    // The names are plain strings that the compiler can't check against the classes, so a mistyped
    // one shows up only in this result.
    return BuiltinCatalogue::bindMakers(midiseq_makers::kBindings);
}

} // namespace kestro
