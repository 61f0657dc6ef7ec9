#include "plugin/device/HostDeviceInterface.h"

#include "engine/instance/VorbelInstance.h"
#include "platform/log/TraceLog.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kestro {

namespace {

std::atomic<std::uint64_t> lastSerial{0};

} // namespace

HostDeviceInterface::HostDeviceInterface() : serial_(lastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

HostDeviceInterface* HostDeviceInterface::of(const VorbelInstance& instance) {
    return dynamic_cast<HostDeviceInterface*>(instance.pluginDevice.load());
}

// The count goes up before the pointer is read, both sequentially
// consistent, as are the device's clear of the pointer and waitForUses'
// read of the count: a Use that read the old pointer had counted itself
// before the clear, so the read sees it. The device's own _inCallback is
// raised only once inside the call, too late to cover the gap.
HostDeviceInterface::Use::Use(VorbelInstance* instance) : instance_(instance) {
    if (!instance_)
        return;
    instance_->hostDeviceCalls.fetch_add(1);
    device_ = dynamic_cast<HostDeviceInterface*>(instance_->pluginDevice.load());
}

HostDeviceInterface::Use::~Use() {
    if (instance_)
        instance_->hostDeviceCalls.fetch_sub(1, std::memory_order_release);
}

void HostDeviceInterface::waitForUses(VorbelInstance& instance) {
    const std::int32_t calls = instance.hostDeviceCalls.load();
    if (calls == 0)
        return;
    TraceLog::infof("%p host device: waiting for %d call(s) that may have found it", static_cast<void*>(&instance),
                    calls);
    // The count covers the Uses of whatever device is current, too: its
    // gaps between host calls are what ends the wait.
    while (instance.hostDeviceCalls.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

} // namespace kestro
