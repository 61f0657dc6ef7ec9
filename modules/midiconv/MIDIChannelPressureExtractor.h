/*
 * Hands the amount of each channel pressure message to the setter it is given, as 0..1, and
 * ignores other kinds of message.
 */
#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "Channel Pressure Extractor": channel pressure as 0..1.
class MIDIChannelPressureExtractor : public MIDIValueExtractor<MIDIChannelPressureExtractor> {
public:
    explicit MIDIChannelPressureExtractor(int discrete = 0);

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set);
};

template <class Set>
void MIDIChannelPressureExtractor::take(const MIDIEvent& e, Set&& set) {
    // Channel pressure carries its amount in the first data byte, so data2 is not read.
    if (note_rules::kindOf(e) == note_rules::kChannelPressure)
        set(0, note_rules::low7(e.data1) * note_rules::kInv127Double);
}

} // namespace kestro
