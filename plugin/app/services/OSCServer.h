#pragma once

#include "plugin/app/services/ServiceSingleton.h"

namespace kestro {

// The OSC server. Its receive thread is not built yet; start-up and shutdown only create and release it.
class OSCServer : public ServiceSingleton<OSCServer> {
    friend class ServiceSingleton<OSCServer>;
    OSCServer() = default;
    ~OSCServer() = default;
};

} // namespace kestro
