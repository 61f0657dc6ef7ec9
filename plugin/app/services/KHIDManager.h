#pragma once

#include "plugin/app/services/HIDElementInfo.h"
#include "plugin/app/services/KHIDDevice.h"
#include "plugin/app/services/ServiceSingleton.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestro {

namespace hid {
class HIDBackend;
}

// The process-wide list of HID devices (game controllers, mice, keyboards,
// ...), each a KHIDDevice with its input elements. The platform's list comes
// from a hid::HIDBackend: Linux input devices on the process's main loop
// unless a test installs another. The device and listener lists are read
// and changed directly by their users.
//
// Main thread only (the thread that runs the main loop), no lock.
class KHIDManager : public ServiceSingleton<KHIDManager> {
public:
    using BackendMaker = std::function<std::unique_ptr<hid::HIDBackend>()>;

    // Tests: the backend the next manager makes; an empty maker restores
    // the Linux input devices.
    static void setBackendMaker(BackendMaker maker);

    // Builds the device list; false (not initialised, no devices) with an
    // error line when there is none.
    bool init();
    // Starts every device: their values arrive from now on.
    void start();
    // Closes and deletes every device, forgets the listeners.
    void close();
    // After the system woke: a new list, the listeners told, and only then
    // the old devices closed and deleted (listeners still find theirs alive
    // while they move). Nothing when not initialised.
    void rebuild();

    bool isInitialised() const { return initialised_; }
    std::vector<std::unique_ptr<KHIDDevice>>& getDevices() { return devices_; }
    std::vector<KHIDManagerListener*>& getListeners() { return listeners_; }
    hid::HIDBackend* backend() { return backend_.get(); }

private:
    friend class ServiceSingleton<KHIDManager>;
    KHIDManager();
    ~KHIDManager();

    std::unique_ptr<hid::HIDBackend> backend_;
    std::vector<std::unique_ptr<KHIDDevice>> devices_;
    std::vector<KHIDManagerListener*> listeners_;
    bool initialised_ = false;
};

} // namespace kestro
