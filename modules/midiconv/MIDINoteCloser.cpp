/*
 * Passes the MIDI input on and adds note ends wherever the trigger input fires. Both process
 * methods keep one order: reset fed_, pass the input through, call closeAt for each trigger, then
 * call finish. fed_ is a forward-only cursor into the input, so each event reaches the monitor
 * once per block.
 */
#include "modules/midiconv/MIDINoteCloser.h"

#include "engine/module/EventSort.h"

#include <cmath>

namespace kestro {

MIDINoteCloser::MIDINoteCloser(int discrete)
    : MIDIWatcher({.typeId = "com.kestro.MIDINoteCloser", .typeName = "MIDI Note Closer",
                   .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                   .guiState = 2, .discreteTypeId = "com.kestro.discrete.MIDINoteCloser"},
                  discrete != 0, nullptr, "Send Notes Off Trigger", nullptr),
      MIDINoteMonitor(16, 16 * MIDINoteMonitor::kDefaultCapacity) {}

void MIDINoteCloser::initDSP() {
    MIDIWatcher::initDSP();
    scratch_.reserve(16 * MIDINoteMonitor::kDefaultCapacity + 1024);
}

void MIDINoteCloser::closeAt(std::int32_t offset) {
    const std::vector<MIDIEvent>& in = midiIn[0];
    while (fed_ < in.size() && in[fed_].offset <= offset)
        monitorEvent(in[fed_++]);
    for (std::uint32_t channel = 0; channel < 16; ++channel)
        closeNotes(midiOut[0], offset, channel);
}

void MIDINoteCloser::finish() {
    const std::vector<MIDIEvent>& in = midiIn[0];
    // Events behind the last trigger are fed too, so a trigger in a later block knows their notes.
    while (fed_ < in.size())
        monitorEvent(in[fed_++]);
    // closeAt appends its ends behind the passed events. The stable sort keeps a passed note-on at
    // offset 10 ahead of its end at 10.
    stableSortByOffset(midiOut[0], scratch_, [](const MIDIEvent& e) { return e.offset; });
}

void MIDINoteCloser::processAudio() {
    fed_ = 0;
    passThrough();
    const std::int32_t block = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < block; ++i) {
        const double v = static_cast<double>(sampleIn[0][i]);
        if (v >= 1.0 && v < 2.0)
            closeAt(i);
    }
    finish();
}

#if VORBEL_HAS_DISCRETE
void MIDINoteCloser::processDiscrete() {
    fed_ = 0;
    passThrough();
    const std::int32_t block = dspInfo->bufferSize;
    for (const DiscreteEvent& e : discreteIn[0]) {
        if (e.kind == DiscreteEvent::kValue && (e.value == 1.0 || std::isnan(e.value)))
            closeAt(static_cast<std::int32_t>(offsetInBlock(static_cast<std::int32_t>(e.offset), block)));
    }
    finish();
}
#endif

} // namespace kestro
