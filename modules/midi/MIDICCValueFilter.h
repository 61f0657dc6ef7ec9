#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters control changes by their value.
// Type identifier "com.kestro.MIDICCValueFilter", display name "CC Value Filter".
class MIDICCValueFilter : public MIDIRangeFilter {
public:
    MIDICCValueFilter();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
