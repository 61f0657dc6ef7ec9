/*
 * Runs the HID manager without hardware by giving it a fake backend that reads one shared state
 * object. SetUp drops any earlier manager, fills in the usage names and installs the maker of the
 * backend. A test then puts device records into state_, brings the manager up and sends values by
 * device index and element cookie. TearDown drops the manager and takes the maker away again.
 */
#pragma once

#include "platform/hid/HIDBackend.h"
#include "plugin/app/services/KHIDManager.h"
#include "tests/fixtures/FakeHIDBackend.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestro::test {

// Element cookies of the devices below.
enum HIDCookie : std::uint64_t {
    // Each device has its own range of cookies, so a value sent to the wrong device cannot match
    // one of its elements by chance.
    kStickX = 0x10,
    kStickY = 0x11,
    kStickWheel = 0x12,
    kStickTrigger = 0x20,
    kStickThumb = 0x21,
    kMouseX = 0x30,
    kMouseLeft = 0x31,
};

// The HID manager on a fake backend: usage names of page 1 (desktop) and 9
// (buttons), and makers of a joystick, a mouse and a keyboard.
class HIDFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is a single shared instance; one left from before would keep the backend it
        // was made with.
        KHIDManager::release();
        state_ = std::make_shared<FakeHIDDevices>();
        state_->usageNames = {{{1, 2}, "Mouse"},       {{1, 4}, "Joystick"}, {{1, 5}, "Game Pad"},
                              {{1, 6}, "Keyboard"},    {{1, 0x30}, "X"},     {{1, 0x31}, "Y"},
                              {{1, 0x38}, "Wheel"},    {{9, 1}, "Trigger"},  {{9, 2}, "Thumb"},
                              {{0xFF00, 1}, "Page FF00 Usage 1"}};
        // The lambda captures this copy and not the fixture, so every backend made later shares
        // the state, and the state lives as long as one of them needs it.
        auto state = state_;
        KHIDManager::setBackendMaker([state] { return std::make_unique<FakeHIDBackend>(state); });
    }
    void TearDown() override {
        // The manager goes first, then the maker, whose captured state is let go with it.
        KHIDManager::release();
        KHIDManager::setBackendMaker({});
    }

    // Axis X (0..255), axis Y (0..255), a relative wheel, two buttons.
    static hid::HIDDeviceRecord joystick(const char* name = "Stick") {
        hid::HIDDeviceRecord d;
        d.product = name;
        d.primaryUsagePage = 1;
        d.primaryUsage = 4;
        d.elements = {hidElement(1, 0x30, hid::kAxisInput, kStickX, 0, 255),
                      hidElement(1, 0x31, hid::kAxisInput, kStickY, 0, 255),
                      hidElement(1, 0x38, hid::kMiscInput, kStickWheel, -127, 127, true),
                      hidElement(9, 1, hid::kButtonInput, kStickTrigger, 0, 1),
                      hidElement(9, 2, hid::kButtonInput, kStickThumb, 0, 1)};
        return d;
    }
    // Its X is a relative miscellaneous input, unlike the joystick's absolute axis X.
    static hid::HIDDeviceRecord mouse(const char* name = "Rodent") {
        hid::HIDDeviceRecord d;
        d.product = name;
        d.primaryUsagePage = 1;
        d.primaryUsage = 2;
        d.elements = {hidElement(1, 0x30, hid::kMiscInput, kMouseX, -127, 127, true),
                      hidElement(9, 1, hid::kButtonInput, kMouseLeft, 0, 1)};
        return d;
    }
    // Has no elements; the page and usage alone must be enough to tell its kind.
    static hid::HIDDeviceRecord keyboard(const char* name = "Keys") {
        hid::HIDDeviceRecord d;
        d.product = name;
        d.primaryUsagePage = 1;
        d.primaryUsage = 6;
        return d;
    }

    // The devices must be in state_ before this call, as init fails on an empty list. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    KHIDManager& startedManager() {
        KHIDManager& manager = KHIDManager::instance();
        EXPECT_TRUE(manager.init());
        manager.start();
        return manager;
    }

    // Shared with the backend, so a test can change the devices while the manager runs and have a
    // rebuild pick them up.
    std::shared_ptr<FakeHIDDevices> state_;
    LogCapture log_;
};

} // namespace kestro::test
