#pragma once

#include <cstdint>

namespace kestro {

// The requested port counts of a ReWire device module, which a layout's
// ChannelConfig sets before the module builds its ports. The ReWire device
// module derives from it; the layout reader finds it with dynamic_cast.
//
// GUI thread only, before the module's init.
class ReWireDevicePorts {
public:
    virtual ~ReWireDevicePorts() = default;

    virtual std::uint32_t getRequestedMIDIInputs() const = 0;
    virtual std::uint32_t getRequestedAudioOutputs() const = 0;
    // MIDI inputs and outputs always have the same count.
    virtual void setRequestedMIDIPorts(std::uint32_t count) = 0;
    virtual void setRequestedAudioOutputs(std::uint32_t count) = 0;
};

} // namespace kestro
