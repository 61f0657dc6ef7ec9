/*
 * Ties class names to the functions that make the OSC modules, and hands the whole table to the
 * built-in catalogue in one call.
 */
#include "modules/osc/registerOSCModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/osc/OSCCreator.h"
#include "modules/osc/OSCCreator2.h"
#include "modules/osc/OSCExtractor.h"
#include "modules/osc/OSCExtractor2.h"
#include "modules/osc/OSCMIDI.h"

namespace kestro {

namespace {

// Each string is the key its maker is bound under, so it must match the catalogue's class name
// exactly. A new module needs its own row here.
constexpr MakerBinding kOSCBindings[] = {
    {"OSCMIDI", &makeBuiltin<OSCMIDI>},
    {"OSCExtractor", &makeBuiltin<OSCExtractor, unsigned, int>},
    {"OSCExtractor2", &makeBuiltin<OSCExtractor2, unsigned, int>},
    {"OSCCreator", &makeBuiltin<OSCCreator, unsigned, int>},
    {"OSCCreator2", &makeBuiltin<OSCCreator2, unsigned, int>},
};

} // namespace

bool registerOSCModules() {
    return BuiltinCatalogue::bindMakers(kOSCBindings);
}

} // namespace kestro
