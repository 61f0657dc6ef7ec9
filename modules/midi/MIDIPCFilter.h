#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes program changes by program number; a number with bit 7 set is
// rejected. Other messages follow the extra switch.
// Type identifier "com.kestro.MIDIPCFilter", display name "PC Filter".
class MIDIPCFilter : public MIDISwitchFilter {
public:
    MIDIPCFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
