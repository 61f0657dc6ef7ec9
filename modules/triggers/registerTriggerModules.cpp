/*
 * Connects the names of the gate, trigger and sample-and-hold modules to their maker functions
 * through one table given to the built-in catalogue.
 */
#include "modules/triggers/registerTriggerModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/triggers/GateTriggerDivider.h"
#include "modules/triggers/GateTriggerSequencer.h"
#include "modules/triggers/SampleAndHold.h"

namespace kestro {

namespace {
namespace trigger_modules {

// The sequencer's int argument is its step count; the other two are built without arguments.
constexpr MakerBinding kBindings[] = {
    {"SampleAndHold", &makeBuiltin<SampleAndHold>},
    {"GateTriggerSequencer", &makeBuiltin<GateTriggerSequencer, int>},
    {"GateTriggerDivider", &makeBuiltin<GateTriggerDivider>},
};

} // namespace trigger_modules
} // namespace

bool registerTriggerModules() {
    return BuiltinCatalogue::bindMakers(trigger_modules::kBindings);
}

} // namespace kestro
