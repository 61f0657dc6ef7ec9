#pragma once

#include "modules/midiconv/MIDIValueExtractor.h"

namespace kestro {

// "CC Extractor": the number and 0..1 value of control changes, or of
// 14-bit pairs (n in 0..31, then n + 32) completed by their second half,
// wherever it comes, in both variants.
class MIDICCExtractor : public MIDIValueExtractor<MIDICCExtractor> {
public:
    enum ParameterIds : std::int32_t { FourteenBitId = 0 };
    enum Outputs : std::uint32_t { NumberOut, ValueOut };

    explicit MIDICCExtractor(int discrete = 0);
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread.
    template <class Set>
    void take(const MIDIEvent& e, Set&& set);

private:
    RelaxedAtomic<std::uint8_t> fourteenBit_{0};
    bool pending_ = false;
    std::uint8_t pendingNumber_ = 0;
    std::uint8_t pendingHigh_ = 0;
};

template <class Set>
void MIDICCExtractor::take(const MIDIEvent& e, Set&& set) {
    if (note_rules::kindOf(e) != note_rules::kControlChange)
        return;
    const std::uint8_t d1 = note_rules::low7(e.data1), d2 = note_rules::low7(e.data2);
    if (!fourteenBit_) {
        set(NumberOut, d1);
        set(ValueOut, d2 * note_rules::kInv127Double);
        return;
    }
    if (pending_ && d1 == pendingNumber_ + 32) {
        set(NumberOut, pendingNumber_);
        set(ValueOut, (pendingHigh_ * 128 + d2) * note_rules::kInv16383);
        pending_ = false;
    }
    if (d1 <= 31) {
        pending_ = true;
        pendingNumber_ = d1;
        pendingHigh_ = d2;
    }
}

} // namespace kestro
