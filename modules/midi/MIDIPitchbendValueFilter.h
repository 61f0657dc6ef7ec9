#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters pitch bend by its 14-bit value; the bytes are taken unmasked, so a
// data byte with bit 7 set gives a value above 16383 that every range rejects.
// Type identifier "com.kestro.MIDIPitchbendValueFilter", display name "Pitchbend Value Filter".
class MIDIPitchbendValueFilter : public MIDIRangeFilter {
public:
    MIDIPitchbendValueFilter();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
