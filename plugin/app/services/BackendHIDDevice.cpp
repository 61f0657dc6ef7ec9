/*
 * Turns one device of the HID backend into a named set of axes and buttons and passes its value
 * changes on. The constructor reads the backend's record once and files each usable element under
 * its cookie. start() then queues the device with this object as callback context, and arriving
 * values go through valueArrived() to deliver(). The object must therefore stay alive and in place
 * until close() or the destructor dequeues it.
 */
#include "plugin/app/services/BackendHIDDevice.h"

#include "platform/hid/HIDBackend.h"
#include "platform/log/TraceLog.h"

#include <string>

namespace kestro {

namespace {
namespace hiddevice {

constexpr std::size_t kMaxNameLength = 255;

std::string asciiName(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (name.size() == kMaxNameLength)
            break;
        const auto byte = static_cast<unsigned char>(c);
        name.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
    }
    return name;
}

} // namespace hiddevice
} // namespace

BackendHIDDevice::BackendHIDDevice(hid::HIDBackend& backend, std::size_t index) : backend_(backend), index_(index) {
    inspect();
}

BackendHIDDevice::~BackendHIDDevice() {
    if (queued_)
        backend_.dequeueDevice(index_);
}

void BackendHIDDevice::inspect() {
    // Without a record the device keeps its default name and kind and gets no elements.
    const hid::HIDDeviceRecord* device = backend_.device(index_);
    if (!device)
        return;
    const std::int32_t page = device->primaryUsagePage;
    const std::int32_t usage = device->primaryUsage;
    // The product string wins; the name of the primary usage is only the fallback, and with
    // neither the name stays as it was.
    if (device->product) {
        name_ = hiddevice::asciiName(*device->product);
    } else if (const auto named = backend_.usageName(static_cast<std::uint32_t>(page), static_cast<std::uint32_t>(usage))) {
        name_ = named->substr(0, hiddevice::kMaxNameLength);
    }
    TraceLog::info("init:" + name_ + " usage:" + std::to_string(usage));
    if (page == 1 && usage == 6) {
        kind_ = kKeyboard;
        TraceLog::info("is a keyboard");
    } else if (page == 1 && usage == 2) {
        kind_ = kMouse;
        TraceLog::info("is a mouse");
    } else {
        kind_ = kOther;
        TraceLog::info("is something else");
    }

    for (const hid::HIDElementRecord& element : device->elements) {
        std::string name = backend_.usageName(element.usagePage, element.usage).value_or(std::string());
        if (name.empty())
            name = "Unnamed Element";
        // Matches only names that begin with "Page". Skipping them before the counters below move
        // keeps the axis and button numbers free of gaps.
        if (name.rfind("Page", 0) == 0) {
            TraceLog::info(name + " will not be used until further notice!");
            continue;
        }
        HIDElementInfo info;
        if (element.type == hid::kMiscInput || element.type == hid::kAxisInput) {
            info.kind = HIDElementInfo::kAxis;
            // Axes and buttons count separately in record order: axis, button, axis becomes axis
            // 0, button 0, axis 1.
            info.index = axisCount_++;
        } else if (element.type == hid::kButtonInput) {
            info.kind = HIDElementInfo::kButton;
            info.index = buttonCount_++;
        } else {
            TraceLog::info("elem:" + name + " unmanaged type: " + std::to_string(element.type));
            continue;
        }
        info.name = name;
        info.logicalMin = element.logicalMin;
        info.logicalMax = element.logicalMax;
        info.absolute = !element.relative;
        // The cookie is the key because it is what the backend hands to valueArrived() with each
        // value.
        elements_[element.cookie] = info;
        TraceLog::info("elem:" + name + " " + std::to_string(element.type) + " cookie:" +
                       std::to_string(element.cookie) + " [" + std::to_string(element.logicalMin) + ";" +
                       std::to_string(element.logicalMax) + "]" + " abs:" + (info.absolute ? "1" : "0"));
    }
}

bool BackendHIDDevice::start() {
    TraceLog::info(name_ + "::start()");
    // queued_ remembers whether the backend took the device, so close() and the destructor dequeue
    // only what was queued.
    queued_ = backend_.queueDevice(index_, &BackendHIDDevice::valueArrived, this);
    return true;
}

bool BackendHIDDevice::close() {
    TraceLog::info(name_ + "::close()");
    // Closed twice across a rebuild: the second time the index may belong
    // to a device of the new list.
    if (queued_)
        backend_.dequeueDevice(index_);
    queued_ = false;
    return true;
}

// Static so that it can serve as a plain callback; self is the pointer start() handed over.
void BackendHIDDevice::valueArrived(void* self, std::uint64_t cookie, std::int64_t value) {
    static_cast<BackendHIDDevice*>(self)->deliver(cookie, value);
}

} // namespace kestro
