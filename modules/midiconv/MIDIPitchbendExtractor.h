#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "Pitchbend Extractor": pitch bend as -1..1, the two centre values as 0.
class MIDIPitchbendExtractor : public MIDIValueExtractor<MIDIPitchbendExtractor> {
public:
    explicit MIDIPitchbendExtractor(int discrete = 0);

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set);
};

template <class Set>
void MIDIPitchbendExtractor::take(const MIDIEvent& e, Set&& set) {
    if (note_rules::kindOf(e) != note_rules::kPitchBend)
        return;
    // Seven bits of each byte: a data byte of 128 or more cannot leave -1 .. 1.
    const std::int32_t b = note_rules::low7(e.data2) * 128 + note_rules::low7(e.data1);
    set(0, b == 8191 || b == 8192 ? 0.0 : b * 0.00012207776353537203 - 1.0);
}

} // namespace kestro
