#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// A window that lists the OSC client's servers: told about changes made
// elsewhere (another window, a layout being read). It must not call back
// into the client from these calls.
class OSCClientListener {
public:
    virtual ~OSCClientListener() = default;
    virtual void serverAdded(const std::string& name, std::int32_t id) = 0;
    virtual void serverChanged(const std::string& name, std::int32_t id) = 0;
    virtual void serverRemoved(std::int32_t id) = 0;
};

} // namespace kestro
