#pragma once

#include "platform/hid/FdWatcher.h"
#include "platform/hid/HIDBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro::hid {

// HID devices as Linux input devices: every /dev/input/event* this process
// may read, in the order of their numbers. Absolute axes are axis inputs,
// relative inputs are relative miscellaneous inputs, keys and buttons are
// buttons (0 or 1; key repeats are no new value). An element's cookie is
// its event type << 16 | its code; its usage page is kEventPage + type and
// its usage the code. A device with keys A to Z is a keyboard, one with a
// relative X and a left button a mouse, one with joystick or gamepad
// buttons a joystick or game pad.
//
// Main thread only; values arrive through the watcher's loop.
class EvdevHIDBackend : public HIDBackend {
public:
    static constexpr std::uint32_t kEventPage = 0x10000;

    // folder: where the event nodes are ("/dev/input").
    EvdevHIDBackend(std::unique_ptr<FdWatcher> watcher, std::string folder = "/dev/input");
    ~EvdevHIDBackend() override;

    bool buildDeviceList() override;
    bool hasDeviceList() const override { return listed_; }
    std::size_t deviceCount() const override { return devices_.size(); }
    const HIDDeviceRecord* device(std::size_t index) const override;
    std::optional<std::string> usageName(std::uint32_t usagePage, std::uint32_t usage) const override;
    bool queueDevice(std::size_t index, HIDValueCallback callback, void* context) override;
    void dequeueDevice(std::size_t index) override;
    void releaseDeviceList() override;

private:
    struct Node {
        int fd = -1;
        HIDDeviceRecord record;
        std::uint32_t watch = 0;
        HIDValueCallback callback = nullptr;
        void* context = nullptr;
        EvdevHIDBackend* owner = nullptr;
    };

    static void readable(int fd, void* node);
    bool inspect(int fd, HIDDeviceRecord& record) const;

    std::unique_ptr<FdWatcher> watcher_;
    std::string folder_;
    std::vector<std::unique_ptr<Node>> devices_;
    bool listed_ = false;
};

} // namespace kestro::hid
