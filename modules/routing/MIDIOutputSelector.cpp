/*
 * Routes each MIDI event by an index signal, read at the event's own offset. Note ends are offered
 * to routes_ first, and only those it does not claim follow the index like other events.
 */
#include "modules/routing/MIDIOutputSelector.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"
#include "modules/midiconv/NoteRules.h"
#include "modules/routing/SelectorIndex.h"

#include <cstdio>

namespace kestro {

MIDIOutputSelector::MIDIOutputSelector(std::uint32_t count)
    : KitModule({.typeId = numberedTypeId("MIDIOutputSelector", count).c_str(), .typeName = "MIDIOutput Selector",
                 .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = count}}),
      count_(count) {}

void MIDIOutputSelector::updateChannelNames() {
    KitModule::updateChannelNames();
    char text[64];
    std::snprintf(text, sizeof text, "Output to use [1, %u]", count_);
    inputs[0].name = text;
}

void MIDIOutputSelector::process() {
    const std::int32_t h = dspInfo->bufferSize;
    const Sample* index = sampleIn[0];
    for (const MIDIEvent& e : midiIn[0]) {
        // When release() claims the event, the callback has already pushed it to the remembered
        // port, so reading the index too would send it twice.
        if (note_rules::isNoteEnd(e) &&
            routes_.release(e, [&](std::uint32_t port) { midiOut[port].push_back(e); }))
            continue;
        std::int32_t k = 0;
        double f = 0.0;
        // The event keeps its offset; only the reading is held in the block.
        if (selector_index::decompose(index[selector_index::readOffset(e.offset, h)], k, f) && k >= 1 &&
            static_cast<std::uint32_t>(k) <= count_) {
            // Indexes count from 1 and ports from 0: k of 3 pushes to midiOut[2].
            midiOut[static_cast<std::uint32_t>(k - 1)].push_back(e);
            if (note_rules::isNoteOn(e))
                routes_.sent(e, static_cast<std::uint32_t>(k - 1));
        }
    }
}

} // namespace kestro
