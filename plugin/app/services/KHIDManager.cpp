/*
 * Keeps the process's HID devices in step with the backend's device list. init() builds the list
 * and wraps each entry in a BackendHIDDevice, start() lets values flow, and close() undoes both.
 * rebuild() does the whole round again while the old devices stay alive until the listeners have
 * moved over. Devices refer to the backend by reference and index, so they are closed before its
 * list is released.
 */
#include "plugin/app/services/KHIDManager.h"

#include "platform/hid/EvdevHIDBackend.h"
#include "platform/log/TraceLog.h"
#include "platform/runloop/GLibFdWatch.h"
#include "plugin/app/services/BackendHIDDevice.h"

#include <cstdio>
#include <string>

namespace kestro {

namespace {
namespace hidmanager {

class MainLoopWatcher : public hid::FdWatcher {
public:
    std::uint32_t watch(int fd, Handler handler, void* context) override {
        return GLibFdWatch::add(fd, handler, context);
    }
    void unwatch(std::uint32_t id) override { GLibFdWatch::remove(id); }
};

// A function-local static, so the maker exists whenever it is first asked for, whatever the order
// of static initialisation.
KHIDManager::BackendMaker& backendMaker() {
    static KHIDManager::BackendMaker maker;
    return maker;
}

std::string address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

} // namespace hidmanager
} // namespace

void KHIDManager::setBackendMaker(BackendMaker maker) { hidmanager::backendMaker() = std::move(maker); }

KHIDManager::KHIDManager() {
    // The maker is read only here; setting one later does not change an existing manager's
    // backend.
    if (hidmanager::backendMaker())
        backend_ = hidmanager::backendMaker()();
    else
        backend_ = std::make_unique<hid::EvdevHIDBackend>(std::make_unique<hidmanager::MainLoopWatcher>());
}

KHIDManager::~KHIDManager() { close(); }

bool KHIDManager::init() {
    TraceLog::info("KHIDManager::init()");
    TraceLog::info(std::string(79, '-'));
    initialised_ = false;
    if (!backend_ || !backend_->buildDeviceList()) {
        TraceLog::error("HIDBuildDeviceList failed");
        return false;
    }
    if (!backend_->hasDeviceList()) {
        TraceLog::error("No HID Devices list available");
        return false;
    }
    const std::size_t count = backend_->deviceCount();
    if (count == 0) {
        TraceLog::error("No HID Devices found");
        return false;
    }
    // Stops at the first index without a device, so a position in devices_ equals the backend's
    // index. New entries are appended, so devices_ must be empty on entry.
    for (std::size_t i = 0; i < count && backend_->device(i); ++i) {
        devices_.push_back(std::make_unique<BackendHIDDevice>(*backend_, i));
        const std::string at = hidmanager::address(devices_.back().get());
        TraceLog::info(i == 0 ? "KHIDDevice0*" + at : "KHIDDevice" + std::to_string(i) + "*" + at);
    }
    initialised_ = true;
    TraceLog::info("Found " + std::to_string(count) + " HID devices");
    return true;
}

void KHIDManager::start() {
    TraceLog::info("KHIDManager::start() in");
    for (const auto& device : devices_)
        device->start();
    TraceLog::info("KHIDManager::start() out");
}

void KHIDManager::close() {
    TraceLog::info("KHIDManager::close() in");
    for (const auto& device : devices_)
        device->close();
    devices_.clear();
    initialised_ = false;
    if (backend_)
        backend_->releaseDeviceList();
    listeners_.clear();
    TraceLog::info("KHIDManager::close() out");
}

void KHIDManager::rebuild() {
    if (!initialised_)
        return;
    std::vector<std::unique_ptr<KHIDDevice>> old;
    // Not close(), which would also clear the listeners that have to be told below.
    for (const auto& device : devices_)
        device->close();
    old.swap(devices_);
    backend_->releaseDeviceList();
    // When init() fails the listeners are still told, and they find an empty device list.
    if (init())
        start();
    // By position: a listener may leave while it is told.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i]->devicesChanged();
    for (const auto& device : old)
        device->close();
}

} // namespace kestro
