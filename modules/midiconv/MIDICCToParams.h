#pragma once

#include "modules/midiconv/MIDICCSource.h"
#include "modules/midiconv/MIDIParamsModule.h"

namespace kestro {

// "CC To Params": every control change sets (or steps the links of) its
// channel and controller's parameter, by the slot's CC type.
class MIDICCToParams : public MIDIParamsModule<MIDICCSource> {
public:
    explicit MIDICCToParams(bool passthrough = false);

protected:
    void decode(const std::vector<MIDIEvent>& events) override { applyCCEvents(events); }
    bool hasTickInput() const override { return true; }
};

} // namespace kestro
