/*
 * Pairs the name "XGranYouL8" with a maker for that class and passes the table to the built-in
 * catalogue, whose result is handed back to the caller.
 */
#include "modules/granulator/registerGranulatorModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/granulator/XGranYouL8.h"

namespace kestro {

namespace {
namespace granulator_modules {

constexpr MakerBinding kBindings[] = {
    {"XGranYouL8", &makeBuiltin<XGranYouL8>},
};

} // namespace granulator_modules
} // namespace

bool registerGranulatorModules() {
    return BuiltinCatalogue::bindMakers(granulator_modules::kBindings);
}

} // namespace kestro
