#pragma once

#include "plugin/app/services/KHIDDevice.h"

#include <cstddef>

namespace kestro {

namespace hid {
class HIDBackend;
}

// A device of the platform's HID list (hid::HIDBackend), read into its
// name, kind and element records when made.
//
// Main thread only.
class BackendHIDDevice : public KHIDDevice {
public:
    // Reads the device's properties and elements, with their log lines.
    BackendHIDDevice(hid::HIDBackend& backend, std::size_t index);
    ~BackendHIDDevice() override;

    bool start() override;
    bool close() override;

private:
    static void valueArrived(void* self, std::uint64_t cookie, std::int64_t value);
    void inspect();

    hid::HIDBackend& backend_;
    std::size_t index_;
    bool queued_ = false;
};

} // namespace kestro
