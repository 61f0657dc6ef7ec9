#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "Program Change Extractor": the program number of program changes.
class MIDIProgramChangeExtractor : public MIDIValueExtractor<MIDIProgramChangeExtractor> {
public:
    explicit MIDIProgramChangeExtractor(int discrete = 0);

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set);
};

template <class Set>
void MIDIProgramChangeExtractor::take(const MIDIEvent& e, Set&& set) {
    if (note_rules::kindOf(e) == note_rules::kProgramChange)
        set(0, note_rules::low7(e.data1));
}

} // namespace kestro
