#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// One input element of a HID device as the HID manager keeps it.
struct HIDElementInfo {
    static constexpr std::int32_t kAxis = 0;
    static constexpr std::int32_t kButton = 2;

    std::int32_t kind = kAxis;
    std::int64_t index = 0;  // within its kind, from 0 in element order
    std::string name;
    bool absolute = true;
    std::int64_t logicalMin = 0;
    std::int64_t logicalMax = 0;
};

// Told every change of an element's value, on the main thread.
class KHIDElementUpdateListener {
public:
    virtual ~KHIDElementUpdateListener() = default;
    // argument is always 0.
    virtual void elementUpdated(const HIDElementInfo& element, std::int32_t argument, std::int64_t value) = 0;
};

// Told, on the main thread, that the device list was rebuilt.
class KHIDManagerListener {
public:
    virtual ~KHIDManagerListener() = default;
    virtual void devicesChanged() = 0;
};

} // namespace kestro
