/*
 * Sets up 128 outputs, one per controller, and names them by number in a loop instead of from a
 * fixed table; take in the header uses the controller number directly as the output index.
 */
#include "modules/midiconv/MIDICCExtractorMulti.h"

#include <cstdio>

namespace kestro {

MIDICCExtractorMulti::MIDICCExtractorMulti(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDICCExtractorMulti", .typeName = "CC Extractor (Multi)",
                          .ports = {.sampleOut = kOutputs, .midiIn = 1}, .capabilitiesOff = CapRandomize,
                          .guiState = 2, .discreteTypeId = "com.kestro.discrete.MIDICCExtractorMulti"},
                         discrete != 0) {}

void MIDICCExtractorMulti::updateChannelNames() {
    MIDIValueExtractor::updateChannelNames();
    // Both limits are needed: the list may hold fewer outputs than kOutputs.
    for (std::uint32_t k = 0; k < outputs.size() && k < kOutputs; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "CC %3u Normalized Value Output [0, 1]", k);
        outputs[k].name = name;
    }
}

} // namespace kestro
