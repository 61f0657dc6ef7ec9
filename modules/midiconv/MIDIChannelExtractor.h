#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "Channel Extractor": the channel (low four status bits) of every message, system ones included.
class MIDIChannelExtractor : public MIDIValueExtractor<MIDIChannelExtractor> {
public:
    explicit MIDIChannelExtractor(int discrete = 0);

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set);
};

template <class Set>
void MIDIChannelExtractor::take(const MIDIEvent& e, Set&& set) {
    set(0, note_rules::channelOf(e));
}

} // namespace kestro
