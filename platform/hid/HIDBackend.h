#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::hid {

// Element types as the HID manager classifies them.
enum HIDElementType : std::int32_t {
    kMiscInput = 1,
    kButtonInput = 2,
    kAxisInput = 3,
    kScanCodesInput = 4,
    kOutputElement = 129,
    kFeatureElement = 257,
    kCollectionElement = 513,
};

// One element of a device as the platform reports it.
struct HIDElementRecord {
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    std::int32_t type = 0;
    std::uint64_t cookie = 0;
    std::int64_t logicalMin = 0;
    std::int64_t logicalMax = 0;
    bool relative = false;
};

// One device: its properties (absent ones read as 0 or no product) and its
// elements in the platform's order.
struct HIDDeviceRecord {
    std::optional<std::string> product;
    std::int32_t primaryUsagePage = 0;
    std::int32_t primaryUsage = 0;
    std::vector<HIDElementRecord> elements;
};

// Called with the element's cookie and its new value, on the thread whose
// main loop the device was queued on.
using HIDValueCallback = void (*)(void* context, std::uint64_t cookie, std::int64_t value);

// The platform's device list: built once, walked by index, each device
// queued (opened and delivering values) and dequeued. What the HID manager
// relies on and nothing more.
//
// Main thread only.
class HIDBackend {
public:
    virtual ~HIDBackend() = default;

    // All devices of every usage; false when no list could be built.
    virtual bool buildDeviceList() = 0;
    virtual bool hasDeviceList() const = 0;
    virtual std::size_t deviceCount() const = 0;
    // Null beyond the count.
    virtual const HIDDeviceRecord* device(std::size_t index) const = 0;
    // The name of a usage, or nothing.
    virtual std::optional<std::string> usageName(std::uint32_t usagePage, std::uint32_t usage) const = 0;
    // Opens the device and delivers its values to callback from now on.
    virtual bool queueDevice(std::size_t index, HIDValueCallback callback, void* context) = 0;
    // No value reaches the callback afterwards.
    virtual void dequeueDevice(std::size_t index) = 0;
    // Closes what is still open and forgets the list.
    virtual void releaseDeviceList() = 0;
};

} // namespace kestro::hid
