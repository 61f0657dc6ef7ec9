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

struct OSCBinding {
    const char* className;
    ModuleMaker maker;
};

constexpr OSCBinding kOSCBindings[] = {
    {"OSCMIDI", &makeBuiltin<OSCMIDI>},
    {"OSCExtractor", &makeBuiltin<OSCExtractor, unsigned, int>},
    {"OSCExtractor2", &makeBuiltin<OSCExtractor2, unsigned, int>},
    {"OSCCreator", &makeBuiltin<OSCCreator, unsigned, int>},
    {"OSCCreator2", &makeBuiltin<OSCCreator2, unsigned, int>},
};

} // namespace

bool registerOSCModules() {
    bool all = true;
    for (const OSCBinding& b : kOSCBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
