#pragma once

#include "plugin/app/services/ServiceSingleton.h"

namespace kestro {

// The HID device manager. The HID devices are not built yet, so it is never
// initialised and has no devices to rebuild after a wake. Deleting it closes
// it, with its log lines.
class KHIDManager : public ServiceSingleton<KHIDManager> {
public:
    bool isInitialised() const { return initialised_; }

private:
    friend class ServiceSingleton<KHIDManager>;
    KHIDManager() = default;
    ~KHIDManager();

    bool initialised_ = false;
};

} // namespace kestro
