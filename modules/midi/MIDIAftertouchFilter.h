#pragma once

#include "modules/midi/MIDISwitchFilter.h"

namespace kestro {

// Passes polyphonic aftertouch by note number. Other messages follow the extra
// switch.
// Type identifier "com.kestro.MIDIAftertouchFilter", display name "Aftertouch Filter".
class MIDIAftertouchFilter : public MIDISwitchFilter {
public:
    MIDIAftertouchFilter();

protected:
    int switchFor(const MIDIEvent& e) const override;
};

} // namespace kestro
