/*
 * Ties the catalogue names of the value modules to functions that construct them, so that a module
 * can be made from its name alone. The table is constant data, and registerValueModules passes it
 * to the catalogue in one call and returns the catalogue's answer unchanged.
 */
#include "modules/values/registerValueModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/values/DiscreteStack.h"
#include "modules/values/IndexedValueList.h"
#include "modules/values/LookupTable.h"
#include "modules/values/MIDIMap.h"
#include "modules/values/MIDIStack.h"
#include "modules/values/ResettableClock.h"
#include "modules/values/SampleMap.h"
#include "modules/values/SampleStack.h"
#include "modules/values/Trigger.h"
#include "modules/values/TriggerToGate.h"
#include "modules/values/Variable.h"
#include "modules/values/VariablesMulti.h"
#include "modules/values/VorbelValueList.h"

namespace kestro {

namespace {
namespace value_modules {

// The types after the class name are the constructor arguments the maker takes: VorbelValueList is
// bound with bool and int, matching its constructor's secondForm and discrete. A changed
// constructor needs its row changed too.
constexpr MakerBinding kBindings[] = {
    {"Trigger", &makeBuiltin<Trigger, int>},
    {"TriggerToGate", &makeBuiltin<TriggerToGate>},
    {"TriggerClock", &makeBuiltin<TriggerClock>},
    {"GateClock", &makeBuiltin<GateClock>},
    {"Variable", &makeBuiltin<Variable, bool, int>},
    {"VorbelValueList", &makeBuiltin<VorbelValueList, bool, int>},
    {"IndexedValueList", &makeBuiltin<IndexedValueList, int>},
    {"LookupTable", &makeBuiltin<LookupTable, int>},
    {"VariablesMulti", &makeBuiltin<VariablesMulti, unsigned, bool>},
    {"SampleMap", &makeBuiltin<SampleMap>},
    {"MIDIMap", &makeBuiltin<MIDIMap>},
    {"SampleStack", &makeBuiltin<SampleStack>},
    {"MIDIStack", &makeBuiltin<MIDIStack>},
#if VORBEL_HAS_DISCRETE
    {"DiscreteStack", &makeBuiltin<DiscreteStack>},
#endif
};

} // namespace value_modules
} // namespace

bool registerValueModules() {
    return BuiltinCatalogue::bindMakers(value_modules::kBindings);
}

} // namespace kestro
