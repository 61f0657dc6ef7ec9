#include "modules/granulator/registerGranulatorModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/granulator/XGranYouL8.h"

namespace kestro {

namespace {
namespace granulator_modules {

struct Binding {
    const char* className;
    ModuleMaker maker;
};

constexpr Binding kBindings[] = {
    {"XGranYouL8", &makeBuiltin<XGranYouL8>},
};

} // namespace granulator_modules
} // namespace

bool registerGranulatorModules() {
    bool all = true;
    for (const granulator_modules::Binding& b : granulator_modules::kBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
