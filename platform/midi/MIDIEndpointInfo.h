#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// What a MIDI backend tells about one endpoint. A source sends MIDI into
// the system; a destination receives what the system sends.
struct MIDIEndpointInfo {
    // Handed out by the backend, unique for its lifetime and never reused.
    std::int32_t index = -1;
    // The interface the endpoint belongs to; "virtual" for the system's own
    // virtual ports.
    std::string interfaceName;
    std::string name;
    bool isSource = false;
    bool isDestination = false;
    // False for an endpoint the backend found but cannot use.
    bool working = true;
    // A number other programs know the endpoint by across runs, where the
    // backend keeps one.
    bool hasUniqueId = false;
    std::int32_t uniqueId = 0;
};

} // namespace kestro
