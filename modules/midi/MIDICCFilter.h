#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes control changes by controller number. Other messages follow the extra
// switch.
// Type identifier "com.kestro.MIDICCFilter", display name "CC Filter".
class MIDICCFilter : public MIDISwitchFilter {
public:
    MIDICCFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
