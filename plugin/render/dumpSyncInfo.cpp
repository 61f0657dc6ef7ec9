/*
 * Bridges host transport records to the engine's check: a host record is copied into a temporary
 * SyncInfo, completed by prepareSyncInfo and copied back, while an engine record is worked on in
 * place.
 */
#include "plugin/render/dumpSyncInfo.h"

#include "engine/sync/SyncInfo.h"
#include "engine/sync/prepareSyncInfo.h"

namespace kestro {

void dumpSyncInfo(HostTransportRecord& record, std::int32_t blockLength, std::string_view label, double sampleRate) {
    SyncInfo info;
    copyTransportInto(record, info);
    if (!prepareSyncInfo(info, blockLength, label, sampleRate)) {
        // The reserved fields reset too: a rejected record is all defaults.
        record = HostTransportRecord{};
        return;
    }
    copyTransportFrom(info, record);
}

void dumpSyncInfo(SyncInfo& info, std::int32_t blockLength, std::string_view label, double sampleRate) {
    prepareSyncInfo(info, blockLength, label, sampleRate);
}

} // namespace kestro
