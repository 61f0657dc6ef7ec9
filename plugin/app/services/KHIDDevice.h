#pragma once

#include "plugin/app/services/HIDElementInfo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// A HID device of the manager's list: its name, kind and input elements by
// cookie, and the listeners told every change of an element's value.
//
// Main thread only, no lock.
class KHIDDevice {
public:
    static constexpr std::int32_t kMouse = 0;
    static constexpr std::int32_t kKeyboard = 1;
    static constexpr std::int32_t kOther = 2;

    virtual ~KHIDDevice() = default;
    KHIDDevice(const KHIDDevice&) = delete;
    KHIDDevice& operator=(const KHIDDevice&) = delete;

    virtual std::size_t getElementCount() const { return elements_.size(); }
    virtual const std::map<std::uint64_t, HIDElementInfo>& getElements() const { return elements_; }
    // Stops delivering values; harmless when not started.
    virtual bool close() = 0;
    virtual bool start() = 0;

    const std::string& getName() const { return name_; }
    std::int32_t getKind() const { return kind_; }

    // Each listener once, in the order added.
    void addListener(KHIDElementUpdateListener* listener);
    void removeListener(KHIDElementUpdateListener* listener);
    std::size_t listenerCount() const { return listeners_.size(); }

    // A new value of the element of that cookie reaches every listener;
    // values of elements without a record reach nobody.
    void deliver(std::uint64_t cookie, std::int64_t value);

protected:
    KHIDDevice() = default;

    std::string name_;
    std::int64_t buttonCount_ = 0;
    std::int64_t axisCount_ = 0;
    std::int32_t kind_ = kMouse;
    std::map<std::uint64_t, HIDElementInfo> elements_;
    std::vector<KHIDElementUpdateListener*> listeners_;
};

} // namespace kestro
