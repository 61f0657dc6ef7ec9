#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters note-ons and note-offs by their own velocity byte.
// Type identifier "com.kestro.MIDINoteVelocityFilter", display name "Note Velocity Filter".
class MIDINoteVelocityFilter : public MIDIRangeFilter {
public:
    MIDINoteVelocityFilter();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
