#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "CC Extractor (Multi)": output n holds (or, discrete, emits) the 0..1
// value of controller n. Outputs without a cable are not written.
class MIDICCExtractorMulti : public MIDIValueExtractor<MIDICCExtractorMulti> {
public:
    static constexpr std::uint32_t kOutputs = 128;

    explicit MIDICCExtractorMulti(int discrete = 0);
    void updateChannelNames() override;

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set) {
        if (note_rules::kindOf(e) == note_rules::kControlChange)
            set(note_rules::low7(e.data1), note_rules::low7(e.data2) * note_rules::kInv127Double);
    }
    bool writes(std::uint32_t k) const { return k < outputs.size() && outputs[k].connectionCount > 0; }
};

} // namespace kestro
