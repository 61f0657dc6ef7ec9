#include "modules/triggers/registerTriggerModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/triggers/GateTriggerDivider.h"
#include "modules/triggers/GateTriggerSequencer.h"
#include "modules/triggers/SampleAndHold.h"

namespace kestro {

namespace {
namespace trigger_modules {

struct Binding {
    const char* className;
    ModuleMaker maker;
};

constexpr Binding kBindings[] = {
    {"SampleAndHold", &makeBuiltin<SampleAndHold>},
    {"GateTriggerSequencer", &makeBuiltin<GateTriggerSequencer, int>},
    {"GateTriggerDivider", &makeBuiltin<GateTriggerDivider>},
};

} // namespace trigger_modules
} // namespace

bool registerTriggerModules() {
    bool all = true;
    for (const trigger_modules::Binding& b : trigger_modules::kBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
