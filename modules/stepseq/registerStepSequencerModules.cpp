/*
 * Pairs two type names with the functions that make those modules and hands the table to the
 * built-in catalogue, whose answer goes back to the caller unchanged, with nothing logged here.
 */
#include "modules/stepseq/registerStepSequencerModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/stepseq/MIDIParticleArpegiator.h"
#include "modules/stepseq/MIDIStepSequencer.h"

namespace kestro {

namespace {
namespace stepseq_modules {

constexpr MakerBinding kBindings[] = {
    {"MIDIStepSequencer", &makeBuiltin<MIDIStepSequencer>},
    {"MIDIParticleArpegiator", &makeBuiltin<MIDIParticleArpegiator>},
};

} // namespace stepseq_modules
} // namespace

bool registerStepSequencerModules() {
    return BuiltinCatalogue::bindMakers(stepseq_modules::kBindings);
}

} // namespace kestro
