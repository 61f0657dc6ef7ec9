#pragma once

#include "plugin/app/services/ServiceSingleton.h"

namespace kestro {

// The OSC client. Its send thread is not built yet; shutdown releases it when something created it.
class OSCClient : public ServiceSingleton<OSCClient> {
    friend class ServiceSingleton<OSCClient>;
    OSCClient() = default;
    ~OSCClient() = default;
};

} // namespace kestro
