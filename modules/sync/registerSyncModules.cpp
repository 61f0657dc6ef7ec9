/*
 * Connects the names of the sync and transport modules to the functions that build them, by
 * handing one constant table to the built-in catalogue in a single call.
 */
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

// SyncExtractor's int argument is the discrete flag.
constexpr MakerBinding kBindings[] = {
    {"SyncCreator", &makeBuiltin<SyncCreator>},
    {"SyncExtractor", &makeBuiltin<SyncExtractor, int>},
    {"MIDIToSync", &makeBuiltin<MIDIToSync>},
    {"SyncToMIDI", &makeBuiltin<SyncToMIDI>},
    {"SyncToDINSync", &makeBuiltin<SyncToDINSync>},
    {"SyncTransport", &makeBuiltin<SyncTransport>},
};

} // namespace sync_module_makers
} // namespace

// The result is that of bindMakers() passed on unchanged, so a caller that drops it would not
// notice a name that found no entry.
bool registerSyncModules() {
    return BuiltinCatalogue::bindMakers(sync_module_makers::kBindings);
}

} // namespace kestro
