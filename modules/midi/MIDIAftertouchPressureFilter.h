#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters polyphonic aftertouch by its pressure (data byte 2).
// Type identifier "com.kestro.MIDIAftertouchPressureFilter", display name "Aftertouch Pressure Filter".
class MIDIAftertouchPressureFilter : public MIDIRangeFilter {
public:
    MIDIAftertouchPressureFilter();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
