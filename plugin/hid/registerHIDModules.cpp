/*
 * Pairs a module's name with the function that makes it and hands that table to the built-in
 * catalogue in one call.
 */
#include "plugin/hid/registerHIDModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "plugin/hid/KHIDToMIDI.h"

namespace kestro {

namespace {
namespace hidmodules {

constexpr MakerBinding kBindings[] = {
    {"KHIDToMIDI", &makeBuiltin<KHIDToMIDI>},
};

} // namespace hidmodules
} // namespace

void registerHIDModules() { BuiltinCatalogue::bindMakers(hidmodules::kBindings); }

} // namespace kestro
