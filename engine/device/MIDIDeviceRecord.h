#pragma once

#include <cstdint>
#include <string>

namespace kestro {

class Vorbel;

// The device manager's record of one MIDI endpoint. Owned by the
// DeviceManager, GUI thread only.
struct MIDIDeviceRecord {
    static constexpr std::int32_t kInput = 0;   // MIDI flows into the layout
    static constexpr std::int32_t kOutput = 1;  // the endpoint is a destination

    Vorbel* device = nullptr;     // the module using the endpoint; not owned
    std::int32_t direction = kInput;
    std::string displayName;      // unique among the endpoints of one direction
    std::string labelledName;     // displayName followed by "(in)" or "(out)"
    std::string registeredName;   // the name held in the direction's name set
    std::int32_t hasInput = 0;    // 1 when the endpoint is a source
    std::int32_t hasOutput = 0;   // 1 when the endpoint is a destination
    std::int32_t deviceIndexKey = 0;  // the backend's endpoint index
    bool deallocated = true;      // no module holds the endpoint
    bool working = false;         // the backend can use the endpoint
    std::string interfaceName;    // "virtual" for the system's own virtual ports
};

} // namespace kestro
