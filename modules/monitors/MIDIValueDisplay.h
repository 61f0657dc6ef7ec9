#pragma once

#include "modules/monitors/LatestValue.h"
#include "modules/monitors/ValueDisplay.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The last distinct MIDI message of a block written as its name: three
// hexadecimal bytes ("90 - 3c - 64"), or with "User-friendly display" the
// descriptive monitor's text.
class MIDIValueDisplay : public ValueDisplay {
public:
    enum ParameterIds : std::int32_t { UserFriendlyId = 0 };
    enum Inputs : std::uint32_t { EventsIn };
    enum Outputs : std::uint32_t { EventsOut };

    // GUI thread. terminal 1: no output; else pass-through.
    explicit MIDIValueDisplay(int terminal = 0);

    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    void show() override;
    bool takeName(std::string& name) override;

    std::uint8_t last_[3] = {0, 0, 0};  // render thread
    std::atomic<bool> userFriendly_{false};
    // Status, data 1 and data 2 in the low three bytes; the form in bit 24.
    LatestValue<std::uint32_t> latest_;
};

} // namespace kestro
