#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// The MIDI driver's record of one endpoint it knows, keyed by its device id
// (the backend's endpoint index).
struct MIDIDeviceInfo {
    std::string interfaceName;  // the backend's interface; "virtual" for the process's own ports
    std::string name;           // "Non working" for an endpoint the backend cannot use
    std::uint32_t isInput = 0;  // the system receives from it
    std::uint32_t isOutput = 0; // the system sends to it
    std::int32_t id = 0;
    std::int32_t reserved = 0;
    std::uint8_t working = 1;
    bool hasUniqueId = false;
    std::int32_t uniqueId = 0;
};

} // namespace kestro
