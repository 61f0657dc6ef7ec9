#include "platform/hid/EvdevHIDBackend.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <linux/input.h>

namespace kestro::test {
namespace evdev_backend_test {

using hid::EvdevHIDBackend;

struct NoWatcher : hid::FdWatcher {
    std::uint32_t watch(int, Handler, void*) override { return 0; }
    void unwatch(std::uint32_t) override {}
};

// Nodes that are not input devices (here plain files) are left out; the
// list itself still exists, only empty.
TEST(EvdevHIDBackend, OnlyReadableInputDevicesAreListed) {
    TempFolder folder;
    std::ofstream(folder.path() + "/event0") << "not a device";
    std::ofstream(folder.path() + "/mouse0") << "";
    EvdevHIDBackend backend(std::make_unique<NoWatcher>(), folder.path());
    EXPECT_TRUE(backend.buildDeviceList());
    EXPECT_TRUE(backend.hasDeviceList());
    EXPECT_EQ(backend.deviceCount(), 0u);
    EXPECT_EQ(backend.device(0), nullptr);
    EXPECT_FALSE(backend.queueDevice(0, nullptr, nullptr));
    backend.releaseDeviceList();
    EXPECT_FALSE(backend.hasDeviceList());

    EvdevHIDBackend missing(std::make_unique<NoWatcher>(), folder.path() + "/none");
    EXPECT_TRUE(missing.buildDeviceList());
    EXPECT_EQ(missing.deviceCount(), 0u);
}

TEST(EvdevHIDBackend, UsageNamesNameDevicesAndElements) {
    EvdevHIDBackend backend(std::make_unique<NoWatcher>());
    const std::uint32_t page = EvdevHIDBackend::kEventPage;
    struct Case {
        std::uint32_t page;
        std::uint32_t usage;
        const char* name;
    };
    const Case cases[] = {
        {1, 2, "Mouse"},
        {1, 6, "Keyboard"},
        {page + EV_ABS, ABS_X, "X"},
        {page + EV_ABS, ABS_HAT0Y, "Hat 0 Y"},
        {page + EV_REL, REL_WHEEL, "Wheel"},
        {page + EV_KEY, BTN_TRIGGER, "Button 33"},
        {page + EV_KEY, KEY_A, "Key 30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backend.usageName(c.page, c.usage).value_or("none"), c.name) << c.usage;
    EXPECT_FALSE(backend.usageName(1, 0x99).has_value());
    // No name starts with "Page": the manager would skip the element.
    for (std::uint32_t code = 0; code < KEY_CNT; ++code)
        EXPECT_NE(backend.usageName(page + EV_KEY, code).value_or("").rfind("Page", 0), 0u);
}

} // namespace evdev_backend_test
} // namespace kestro::test
