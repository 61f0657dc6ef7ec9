#pragma once

#include "plugin/render/HostTransportRecord.h"

#include <cstdint>
#include <string_view>

namespace kestro {

struct SyncInfo;

// Completes a transport record for one block of blockLength samples at
// sampleRate (the engine's rate) and checks a playing record: the derived
// fields (block length, quarter notes per bar, next bar offset, block
// advance, bar and loop flags) are filled in; an inconsistent playing record
// is logged as one error line starting with label and its code and replaced
// by the defaults (stopped, sample rate 0, block length 0). The checks are
// the engine's prepareSyncInfo; this is the shell's name for them.
//
// Runs on the thread that owns the record (the render thread); no lock, no
// allocation, logs only for an inconsistent record.
void dumpSyncInfo(HostTransportRecord& record, std::int32_t blockLength, std::string_view label, double sampleRate);
// The same on an engine record; its sourceId is kept.
void dumpSyncInfo(SyncInfo& info, std::int32_t blockLength, std::string_view label, double sampleRate);

} // namespace kestro
