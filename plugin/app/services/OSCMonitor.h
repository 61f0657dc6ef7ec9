#pragma once

#include "plugin/app/services/ServiceSingleton.h"

namespace kestro {

// The OSC monitor. Created at start-up and released with the OSC server.
class OSCMonitor : public ServiceSingleton<OSCMonitor> {
    friend class ServiceSingleton<OSCMonitor>;
    OSCMonitor() = default;
    ~OSCMonitor() = default;
};

} // namespace kestro
