#pragma once

#include "modules/midi/MIDIRangeFilter.h"

namespace kestro {

// Filters channel pressure by its pressure (data byte 1).
// Type identifier "com.kestro.MIDIChannelPressurePressureFilter", display name "Channel Pressure Pressure Filter".
class MIDIChannelPressurePressureFilter : public MIDIRangeFilter {
public:
    MIDIChannelPressurePressureFilter();

protected:
    std::int32_t testedValue(const MIDIEvent& e) const override;
};

} // namespace kestro
