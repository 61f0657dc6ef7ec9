#include "modules/sync/registerSyncModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/sync/MIDIToSync.h"
#include "modules/sync/SyncCreator.h"
#include "modules/sync/SyncExtractor.h"
#include "modules/sync/SyncToDINSync.h"
#include "modules/sync/SyncToMIDI.h"
#include "modules/sync/SyncTransport.h"

namespace kestro {

namespace {
namespace sync_module_makers {

struct Binding {
    const char* className;
    ModuleMaker maker;
};

// SyncExtractor's int argument is the discrete flag.
constexpr Binding kBindings[] = {
    {"SyncCreator", &makeBuiltin<SyncCreator>},
    {"SyncExtractor", &makeBuiltin<SyncExtractor, int>},
    {"MIDIToSync", &makeBuiltin<MIDIToSync>},
    {"SyncToMIDI", &makeBuiltin<SyncToMIDI>},
    {"SyncToDINSync", &makeBuiltin<SyncToDINSync>},
    {"SyncTransport", &makeBuiltin<SyncTransport>},
};

} // namespace sync_module_makers
} // namespace

bool registerSyncModules() {
    bool all = true;
    for (const sync_module_makers::Binding& b : sync_module_makers::kBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
