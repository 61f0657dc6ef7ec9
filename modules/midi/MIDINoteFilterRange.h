#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters note-ons and note-offs by note number between "Min Note" and
// "Max Note"; other messages follow "Send non-Note messages to rejected
// output". Type identifier "com.kestro.MIDINoteFilterRange", display name
// "Note Filter (Range)".
class MIDINoteFilterRange : public MIDIRangeFilter {
public:
    MIDINoteFilterRange();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
