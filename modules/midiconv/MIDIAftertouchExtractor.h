#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "Aftertouch Extractor": the note and pressure of polyphonic key pressure.
class MIDIAftertouchExtractor : public MIDIValueExtractor<MIDIAftertouchExtractor> {
public:
    explicit MIDIAftertouchExtractor(int discrete = 0);

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set);
};

template <class Set>
void MIDIAftertouchExtractor::take(const MIDIEvent& e, Set&& set) {
    if (note_rules::kindOf(e) != note_rules::kPolyPressure)
        return;
    set(0, note_rules::low7(e.data1));
    set(1, note_rules::low7(e.data2) * note_rules::kInv127Double);
}

} // namespace kestro
