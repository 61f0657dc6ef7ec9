#pragma once

#include "platform/midi/MIDIEndpointInfo.h"

#include <cstdint>
#include <string>

namespace kestro {

// Told when a backend's endpoints change. Called on the thread that made the
// change, after it is complete and outside the backend's lock, so a listener
// may query the backend.
class MIDISetupListener {
public:
    virtual ~MIDISetupListener() = default;

    virtual void endpointAdded(const MIDIEndpointInfo& endpoint) = 0;
    virtual void endpointRemoved(std::int32_t index) = 0;
    virtual void endpointRenamed(std::int32_t index, const std::string& name) = 0;
};

} // namespace kestro
