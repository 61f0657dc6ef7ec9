/*
 * Checks the HID manager from start to close against the fixture's fake devices: failed starts,
 * the naming and numbering of elements, delivery of values, and a rebuild. Devices are placed in
 * the shared state before init, which turns the records into device objects. Once started, a value
 * sent for a cookie goes through its device to the listeners, where a recorder keeps it. Raw
 * listener pointers are registered, so they have to be taken out before the listeners end.
 */
#include "plugin/app/services/KHIDDevice.h"
#include "plugin/app/services/KHIDManager.h"
#include "tests/plugin/hid/HIDFixture.h"

#include <string>
#include <tuple>
#include <vector>

namespace kestro::test {
namespace khid_manager_test {

// Copies the element's name instead of keeping a reference, so the record stays readable after a
// rebuild has removed the device.
struct Recorder : KHIDElementUpdateListener {
    void elementUpdated(const HIDElementInfo& e, std::int32_t argument, std::int64_t value) override {
        seen.emplace_back(e.name, argument, value);
    }
    std::vector<std::tuple<std::string, std::int32_t, std::int64_t>> seen;
};

using KHIDManagerTest = HIDFixture;

TEST_F(KHIDManagerTest, WithoutDevicesInitFailsWithItsLine) {
    struct Case {
        const char* what;
        bool buildFails;
        bool noList;
        const char* line;
    };
    const Case cases[] = {
        {"no list built", true, false, "HIDBuildDeviceList failed"},
        {"no list present", false, true, "No HID Devices list available"},
        {"empty list", false, false, "No HID Devices found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The manager of the previous case must go, so that each case starts from a new one that
        // meets the flags set here.
        KHIDManager::release();
        state_->buildFails = c.buildFails;
        state_->noList = c.noList;
        // Without this a line logged by an earlier case could satisfy the check.
        log_.clear();
        KHIDManager& manager = KHIDManager::instance();
        EXPECT_FALSE(manager.init());
        EXPECT_FALSE(manager.isInitialised());
        EXPECT_TRUE(manager.getDevices().empty());
        EXPECT_TRUE(log_.containsError(c.line));
    }
}

TEST_F(KHIDManagerTest, DevicesGetNamesKindsAndElementIndexes) {
    // Has no product name, so the device is named after its usage: page 1, usage 5 gives Game Pad.
    hid::HIDDeviceRecord nameless;
    nameless.primaryUsagePage = 1;
    nameless.primaryUsage = 5;
    // Two axes, a miscellaneous input and three buttons, mixed, with a
    // vendor page element and an output element that take no index.
    nameless.elements = {hidElement(1, 0x30, hid::kAxisInput, 7, 0, 10),
                         hidElement(9, 1, hid::kButtonInput, 3, 0, 1),
                         hidElement(0xFF00, 1, hid::kAxisInput, 9, 0, 1),
                         hidElement(1, 0x38, hid::kMiscInput, 5, -1, 1, true),
                         hidElement(9, 2, hid::kButtonInput, 4, 0, 1),
                         hidElement(1, 0x31, hid::kOutputElement, 6, 0, 1),
                         hidElement(1, 0x31, hid::kAxisInput, 8, 0, 10),
                         hidElement(9, 3, hid::kButtonInput, 2, 0, 1)};
    state_->devices = {nameless, keyboard(), mouse()};
    KHIDManager& manager = KHIDManager::instance();
    ASSERT_TRUE(manager.init());
    ASSERT_EQ(manager.getDevices().size(), 3u);

    const KHIDDevice& first = *manager.getDevices()[0];
    EXPECT_EQ(first.getName(), "Game Pad");
    EXPECT_EQ(first.getKind(), KHIDDevice::kOther);
    EXPECT_EQ(manager.getDevices()[1]->getKind(), KHIDDevice::kKeyboard);
    EXPECT_EQ(manager.getDevices()[2]->getKind(), KHIDDevice::kMouse);

    struct Expected {
        std::uint64_t cookie;
        std::int32_t kind;
        std::int64_t index;
        const char* name;
        bool absolute;
    };
    // Indexes follow the order of the record, separately for buttons and axes, not the order of
    // the cookies. Buttons come as cookies 3, 4, 2 and get 0, 1, 2; axes come as 7, 5, 8 and get
    // 0, 1, 2, the wheel counting as an axis. Cookie 2 has a usage with no known name and takes
    // the fallback.
    const Expected expected[] = {
        {2, HIDElementInfo::kButton, 2, "Unnamed Element", true},
        {3, HIDElementInfo::kButton, 0, "Trigger", true},
        {4, HIDElementInfo::kButton, 1, "Thumb", true},
        {5, HIDElementInfo::kAxis, 1, "Wheel", false},
        {7, HIDElementInfo::kAxis, 0, "X", true},
        {8, HIDElementInfo::kAxis, 2, "Y", true},
    };
    const auto& elements = first.getElements();
    // Six of the eight elements remain; the vendor and output elements are not kept at all.
    ASSERT_EQ(elements.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.cookie);
        ASSERT_EQ(elements.count(e.cookie), 1u);
        const HIDElementInfo& info = elements.at(e.cookie);
        EXPECT_EQ(info.kind, e.kind);
        EXPECT_EQ(info.index, e.index);
        EXPECT_EQ(info.name, e.name);
        EXPECT_EQ(info.absolute, e.absolute);
    }
    EXPECT_TRUE(log_.contains("init:Game Pad usage:5"));
    EXPECT_TRUE(log_.contains("is something else"));
    EXPECT_TRUE(log_.contains("is a keyboard"));
    EXPECT_TRUE(log_.contains("is a mouse"));
    EXPECT_TRUE(log_.contains("Page FF00 Usage 1 will not be used until further notice!"));
    EXPECT_TRUE(log_.contains("elem:Y unmanaged type: 129"));
    // The line gives name, index, cookie, range and the absolute flag, which is 0 for the relative
    // wheel.
    EXPECT_TRUE(log_.contains("elem:Wheel 1 cookie:5 [-1;1] abs:0"));
    EXPECT_TRUE(log_.contains("Found 3 HID devices"));
}

TEST_F(KHIDManagerTest, ValuesReachTheListenersOfKnownElementsOnly) {
    state_->devices = {joystick()};
    KHIDManager& manager = startedManager();
    Recorder a, b;
    KHIDDevice& stick = *manager.getDevices()[0];
    stick.addListener(&a);
    stick.addListener(&b);
    // Added twice on purpose: the single entry expected in its list shows that a repeated listener
    // is still called once.
    stick.addListener(&a);
    ASSERT_TRUE(state_->send(0, kStickY, 17));
    // No element has this cookie. The backend accepts the value, but neither listener may see it.
    ASSERT_TRUE(state_->send(0, 0x99, 5));
    const decltype(a.seen) expected{{"Y", 0, 17}};
    EXPECT_EQ(a.seen, expected);
    EXPECT_EQ(b.seen, expected);

    manager.close();
    EXPECT_FALSE(state_->send(0, kStickY, 1)) << "closed devices are dequeued";
    EXPECT_TRUE(log_.contains("KHIDManager::close() out"));
}

// After a wake the listeners move to new devices while the old ones still
// exist; no old device stays queued.
TEST_F(KHIDManagerTest, ARebuildTellsListenersBeforeTheOldDevicesGo) {
    state_->devices = {joystick(), mouse()};
    KHIDManager& manager = startedManager();
    struct Mover : KHIDManagerListener {
        void devicesChanged() override {
            KHIDManager& m = KHIDManager::instance();
            // Uses the old device during the notice, which works only while rebuild has not yet
            // destroyed it.
            old->removeListener(&recorder);
            m.getDevices()[0]->addListener(&recorder);
        }
        KHIDDevice* old = nullptr;
        Recorder recorder;
    } mover;
    mover.old = manager.getDevices()[0].get();
    mover.old->addListener(&mover.recorder);
    manager.getListeners().push_back(&mover);

    // The order is swapped, so the mover, which takes the first device, ends up on the mouse and
    // not on the joystick it came from.
    state_->devices = {mouse("Second"), joystick("Stick 2")};
    manager.rebuild();
    ASSERT_EQ(manager.getDevices().size(), 2u);
    EXPECT_EQ(manager.getDevices()[1]->getName(), "Stick 2");
    EXPECT_EQ(manager.getDevices()[0]->listenerCount(), 1u);
    ASSERT_TRUE(state_->send(0, kMouseLeft, 1)) << "the new devices are queued";
    // The one value seen came through the new mouse, so the listener was really moved and is
    // called once.
    EXPECT_EQ(mover.recorder.seen.size(), 1u);
    // The mover is a local and ends before TearDown releases the manager, so its pointer must
    // leave the list here.
    manager.getListeners().clear();
}

} // namespace khid_manager_test
} // namespace kestro::test
