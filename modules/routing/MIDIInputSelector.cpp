#include "modules/routing/MIDIInputSelector.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/EventSort.h"
#include "engine/module/NumberedTypeId.h"
#include "modules/midiconv/NoteRules.h"
#include "modules/routing/SelectorIndex.h"

#include <cstdio>

namespace kestro {

MIDIInputSelector::MIDIInputSelector(std::uint32_t count)
    : KitModule({.typeId = numberedTypeId("MIDIInputSelector", count).c_str(), .typeName = "MIDI Input Selector",
                 .ports = {.sampleIn = 1, .midiIn = count, .midiOut = 1}}),
      count_(count) {}

void MIDIInputSelector::updateChannelNames() {
    KitModule::updateChannelNames();
    char text[64];
    std::snprintf(text, sizeof text, "Input to use [1, %u]", count_);
    inputs[0].name = text;
    for (std::uint32_t k = 1; k <= count_ && k < inputs.size(); ++k) {
        std::snprintf(text, sizeof text, "%s%u", "Input ", k);
        inputs[k].name = text;
    }
}

void MIDIInputSelector::process() {
    const std::int32_t h = dspInfo->bufferSize;
    const Sample* index = sampleIn[0];
    std::vector<MIDIEvent>& out = midiOut[0];
    for (std::uint32_t j = 0; j < count_; ++j)
        for (const MIDIEvent& e : midiIn[j]) {
            if (note_rules::isNoteEnd(e) && routes_.release(e, j)) {
                out.push_back(e);
                continue;
            }
            std::int32_t k = 0;
            double f = 0.0;
            // The event keeps its offset; only the reading is held in the block.
            if (selector_index::decompose(index[selector_index::readOffset(e.offset, h)], k, f) &&
                k == static_cast<std::int32_t>(j + 1)) {
                out.push_back(e);
                if (note_rules::isNoteOn(e))
                    routes_.sent(e, j);
            }
        }
    // Taken input by input, the events of an index that moves to an earlier
    // input within the block come out of offset order.
    stableSortByOffset(out, scratchMIDI, [](const MIDIEvent& e) { return e.offset; });
}

} // namespace kestro
