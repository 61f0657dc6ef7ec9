/*
 * Drives the inherited triggered run from the sync tempo: tempo / 60 times the speed gives x per
 * second, so a tempo of 120 at speed 1 advances x by 2 each second.
 */
#include "modules/envelopes/EnvelopeSynced.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"

#include <algorithm>

namespace kestro {

EnvelopeSynced::EnvelopeSynced() : Envelope(0) {
    setTypeId("com.kestro.GraphicalTriggeredEnvelopeSynced");
    typeName = "Synced Graphical Envelope";
    capabilities |= CapSyncFollower;
}

void EnvelopeSynced::process() {
    const SyncInfo* info = getSyncInfo();
    if (info && info->playing) {
        processTriggered(info->tempo * (1.0 / 60.0) * speed());
        return;
    }
    const std::int32_t n = dspInfo->bufferSize;
    for (std::uint32_t k = 0; k < 2; ++k)
        std::fill(sampleOut[k], sampleOut[k] + n, Sample(0));
}

} // namespace kestro
