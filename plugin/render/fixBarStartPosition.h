#pragma once

#include "plugin/render/HostTransportRecord.h"

namespace kestro {

// Repairs a bar start reported by the host that does not belong to its
// musical position: a bar start more than a bar behind a positive position,
// or ahead of a negative one, moves to the start of the bar holding the
// position, assuming bars of constant length from position 0. The first
// correction writes two error lines and sets warned (owned by the caller,
// one per plug-in instance); later ones are silent. A time signature below
// 1/1 is left to dumpSyncInfo, which rejects it.
//
// Render thread; no lock, no allocation.
void fixBarStartPosition(HostTransportRecord& record, bool& warned);

} // namespace kestro
