#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters note-ons by their velocity byte. A note-off goes where its
// note-on went (its release velocity, often 0, would strand the note); one
// with no note-on before it is filtered by its own velocity.
// Type identifier "com.kestro.MIDINoteVelocityFilter", display name "Note Velocity Filter".
class MIDINoteVelocityFilter : public MIDIRangeFilter {
public:
    MIDINoteVelocityFilter();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
