/*
 * These tests drive the DeviceManager singleton through one registered instance and judge it by
 * return values, the counters of a fake host device and the captured log. The fixture builds a
 * fresh manager around each test and takes it down again in a fixed order. With the fake device
 * attached, play and stop go through it; without one they go through the timer, which waits on
 * each transition. Many tests clear the log midway so that a later check sees just the lines of
 * the next calls, which makes the place of each clear() part of the test.
 */
#include "engine/device/DeviceManager.h"

#include "engine/config/Config.h"
#include "engine/device/PluginTimer.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/FakeInstanceServices.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestro {
namespace device_manager_test {

using test::FakePluginDevice;
using test::LogCapture;

// A registered instance without a layout: start and stop reach no module.
class DeviceManagerTest : public ::testing::Test {
protected:
    // Preferences go first, so the manager that dm() then creates cannot pick up settings left by
    // an earlier test.
    void SetUp() override {
        Preferences::resetForTests();
        dm().registerInstance(&instance);
    }
    void TearDown() override {
        // exists() is asked before dm(), because dm() would create a new manager after a test has
        // released the old one. isRegistered() covers a test that ends with a new manager that has
        // never seen the instance.
        if (DeviceManager::exists() && dm().isRegistered(&instance)) {
            // Nothing may wait 250 ms on the way out.
            dm().setPluginDevice(&instance, nullptr);
            // Unregistering has to come before release(): closing with an instance still
            // registered logs assertion 624.
            dm().unregisterInstance(&instance);
        }
        DeviceManager::release();
        Preferences::resetForTests();
    }
    static DeviceManager& dm() { return DeviceManager::instance(); }

    // Members are built in this order and destroyed in reverse, so the capture is in place before
    // the instance exists and outlasts it.
    LogCapture log;
    VorbelInstance instance;
    // The manager is handed a pointer to this member, so TearDown() detaches it before the fixture
    // destroys it.
    FakePluginDevice device;
};

TEST_F(DeviceManagerTest, EveryOperationReportsANullInstanceByItsNumber) {
    // Both are captured by reference below, which holds because the calls run inside this test
    // body.
    std::vector<float> loads;
    const float load = 0.5f;
    const struct {
        int number;
        std::function<void()> call;
    } cases[] = {
        {1901, [] { dm().registerInstance(nullptr); }},
        {1933, [] { dm().unregisterInstance(nullptr); }},
        {1635, [] { EXPECT_FALSE(dm().isPlaying(nullptr, true)); }},
        {1648, [] { EXPECT_FALSE(dm().setPlaying(nullptr, true)); }},
        {525, [] { dm().beginBlock(nullptr); }},
        {572, [] { dm().endBlock(nullptr); }},
        {1953, [] { EXPECT_EQ(dm().getSampleTime(nullptr), 0u); }},
        {1947, [] { dm().resetSampleTime(nullptr); }},
        {552, [] { EXPECT_EQ(dm().getHostTimeNanos(nullptr), 0u); }},
        {682, [] { dm().setPluginDevice(nullptr, nullptr); }},
        {713, [] { EXPECT_FALSE(dm().acquireDevice(nullptr, 0)); }},
        {701, [] { dm().releaseDevice(nullptr, 0); }},
        {693, [] { dm().stopTimer(nullptr); }},
        {1852, [&] { dm().setCPULoads(nullptr, &load, 1); }},
        {1842, [&] { dm().takeCPULoads(nullptr, loads, 1); }},
        {1877, [] { dm().setOverloadFlag(nullptr); }},
        {1868, [] { EXPECT_FALSE(dm().takeOverloadFlag(nullptr)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Without this, a line from an earlier case would stay in the log and blur which call
        // reported what.
        log.clear();
        c.call();
        EXPECT_TRUE(log.containsError("DeviceManager ASSERT failed " + std::to_string(c.number)));
    }
    // For a registered instance takeCPULoads() appends even when nothing is pending; for null it
    // must leave the vector alone.
    EXPECT_TRUE(loads.empty());
}

// The threshold is the percentage divided by 100: 80 gives 0.8, and 150 gives 1.5, so values above
// 100 are not capped. An absent key counts as 100.
TEST_F(DeviceManagerTest, OverloadThresholdComesFromTheConfiguredPercentage) {
    const struct {
        std::int32_t configured;  // -1: key absent
        double threshold;
        const char* line;
    } cases[] = {
        {-1, 1.0, "CPU Overload Warning at 100"},
        {80, 0.8, "CPU Overload Warning at 80"},
        {150, 1.5, "CPU Overload Warning at 150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case needs a new manager that meets the preferences written for it. The instance
        // leaves first, so that release() finds nothing registered.
        dm().unregisterInstance(&instance);
        DeviceManager::release();
        Preferences::resetForTests();
        if (c.configured >= 0)
            writeConfigInt(kCfgDSPCpuOverloadWarning, c.configured);
        // Cleared before the next dm() call, since that call creates the manager and the warning
        // line must come after this point.
        log.clear();
        EXPECT_DOUBLE_EQ(dm().getCPUOverloadThreshold(), c.threshold);
        EXPECT_TRUE(log.contains(c.line));
        // Puts the fixture's state back, so that the next round and TearDown() again find a
        // registered instance.
        dm().registerInstance(&instance);
    }
}

// The two directions mirror each other: play starts the instance before the host device, stop
// halts the device before the instance. Both run entirely between taking and releasing the lock.
TEST_F(DeviceManagerTest, PlayAndStopThroughTheHostDeviceModule) {
    dm().setPluginDevice(&instance, &device);
    log.clear();
    EXPECT_TRUE(dm().setPlaying(&instance, true));
    EXPECT_TRUE(dm().isPlaying(&instance, false));
    EXPECT_EQ(device.plays, 1);
    const std::vector<std::string> playLines = {
        "###### PSR LOCK ACQUIRED ######",
        "playReq 1",
        test::lifecycleLine("VorbelInstance::start()", instance, "in"),
        test::lifecycleLine("VorbelInstance::start()", instance, "out"),
        "playReq 2",
        "DeviceManager::privPlay()",
        "playReq 3",
        "###### PSR LOCK RELEASED ###### sc:1",
    };
    // Comparing the whole list makes a missing, extra or swapped line fail. It also shows that
    // isPlaying(), called in between, logs nothing.
    EXPECT_EQ(log.messages(), playLines);

    // A load and an overload mark are left pending here, so that the checks at the end can see the
    // stop clear them.
    const float load = 0.7f;
    dm().setCPULoads(&instance, &load, 1);
    dm().setOverloadFlag(&instance);
    log.clear();
    EXPECT_TRUE(dm().setPlaying(&instance, false));
    EXPECT_FALSE(dm().isPlaying(&instance, true));
    EXPECT_EQ(device.stops, 1);
    const std::vector<std::string> stopLines = {
        "###### PSR LOCK ACQUIRED ######",
        "stopReq 1",
        "DeviceManager::privStop()",
        "calling plgDev->onStop()!",
        "DeviceManager::privStop(), exiting, stateChanged:1",
        "stopReq 2",
        test::lifecycleLine("VorbelInstance::stop()", instance, "in"),
        test::lifecycleLine("VorbelInstance::stop()", instance, "out"),
        "stopReq 3",
        "###### PSR LOCK RELEASED ###### sc:1",
    };
    EXPECT_EQ(log.messages(), stopLines);
    // A stop that took clears the load shown and the overload mark.
    std::vector<float> loads;
    // One value is asked for and one is delivered, but it is 0.0 instead of the pending 0.7.
    dm().takeCPULoads(&instance, loads, 1);
    EXPECT_EQ(loads, std::vector<float>{0.0f});
    EXPECT_FALSE(dm().takeOverloadFlag(&instance));
}

// A request for the state already held returns false and never reaches the device. The refused
// stop still passes through the lock and reports sc:0, no state change.
TEST_F(DeviceManagerTest, RepeatedRequestsAreRefused) {
    dm().setPluginDevice(&instance, &device);
    EXPECT_FALSE(dm().setPlaying(&instance, false));
    EXPECT_TRUE(log.containsError("no stop when not playing"));
    EXPECT_TRUE(log.contains("###### PSR LOCK RELEASED ###### sc:0"));
    EXPECT_EQ(device.stops, 0);

    ASSERT_TRUE(dm().setPlaying(&instance, true));
    // Drops the "playReq 1" of the successful play, which would otherwise defeat the check that
    // the refused one does not get that far.
    log.clear();
    EXPECT_FALSE(dm().setPlaying(&instance, true));
    EXPECT_TRUE(log.containsError("no play when playing"));
    EXPECT_FALSE(log.contains("playReq 1"));
    EXPECT_EQ(device.plays, 1);
    EXPECT_TRUE(dm().isPlaying(&instance, true));
}

TEST_F(DeviceManagerTest, AClockSourceThatDoesNotStopLeavesTheInstancePlaying) {
    dm().setPluginDevice(&instance, &device);
    ASSERT_TRUE(dm().setPlaying(&instance, true));
    // Makes the fake device refuse to stop, so the stop request as a whole must return false.
    device.stopSucceeds = false;
    log.clear();
    EXPECT_FALSE(dm().setPlaying(&instance, false));
    EXPECT_TRUE(dm().isPlaying(&instance, true));
    EXPECT_TRUE(log.contains("DeviceManager::privStop(), exiting, stateChanged:0"));
    // The modules are stopped all the same.
    EXPECT_TRUE(log.contains(test::lifecycleLine("VorbelInstance::stop()", instance, "in")));
    // Because the state is still playing, a second stop is accepted as a real request and not
    // refused with "no stop when not playing".
    device.stopSucceeds = true;
    EXPECT_TRUE(dm().setPlaying(&instance, false));
}

TEST_F(DeviceManagerTest, WithoutHostDeviceTheTimerRunsAndEachTransitionWaits) {
    using Clock = std::chrono::steady_clock;
    // Used as a lower bound alone, since a busy machine may take longer. The steady clock cannot
    // be set back during the measurement.
    const auto atLeast = std::chrono::milliseconds(PluginTimer::kSettleMilliseconds);

    auto start = Clock::now();
    EXPECT_TRUE(dm().setPlaying(&instance, true));
    EXPECT_GE(Clock::now() - start, atLeast);
    EXPECT_TRUE(dm().isPlaying(&instance, true));
    EXPECT_TRUE(log.contains("PluginTimer::startTimer in"));

    // A host-device module taking over stops the timer; the play state stays.
    log.clear();
    // Stopping the timer and stopping playback are separate: the instance goes on counting as
    // playing with no timer behind it.
    dm().stopTimer(&instance);
    EXPECT_TRUE(log.contains("PluginTimer stopped!"));
    EXPECT_TRUE(dm().isPlaying(&instance, true));

    // Its variant released while playing: back to the timer.
    dm().enumerateDevices();
    // The variants must have been enumerated before one can be acquired, and index 1 must really
    // be held for its release below to have an effect.
    ASSERT_TRUE(dm().acquireDevice(&instance, 1));
    log.clear();
    dm().releaseDevice(&instance, 1);
    EXPECT_TRUE(log.contains("PluginTimer::startTimer in"));

    start = Clock::now();
    EXPECT_TRUE(dm().setPlaying(&instance, false));
    EXPECT_GE(Clock::now() - start, atLeast);
    EXPECT_TRUE(log.contains("privStop stopping timer"));
    EXPECT_FALSE(dm().isPlaying(&instance, true));
}

// Holding is tracked per instance: a held variant blocks the others for that instance, not for
// another one.
TEST_F(DeviceManagerTest, HostDeviceVariantsAreHeldOneAtATime) {
    EXPECT_FALSE(dm().acquireDevice(&instance, 0));  // no variants listed yet
    dm().enumerateDevices();
    ASSERT_EQ(dm().getPluginDeviceCount(), 2);
    EXPECT_EQ(dm().getPluginDevices()[1].name, "Vorbel Plugin (with latency and tail time inputs)");
    // With two variants the valid indices are 0 and 1, so -1 and 2 are the nearest values outside.
    EXPECT_FALSE(dm().acquireDevice(&instance, -1));
    EXPECT_FALSE(dm().acquireDevice(&instance, 2));

    EXPECT_TRUE(dm().acquireDevice(&instance, 1));
    EXPECT_FALSE(dm().acquireDevice(&instance, 0));
    // Releasing index 0 while 1 is held changes nothing, which the refused acquire after it
    // proves.
    dm().releaseDevice(&instance, 0);  // not the held one
    EXPECT_FALSE(dm().acquireDevice(&instance, 0));
    dm().releaseDevice(&instance, 1);
    EXPECT_TRUE(dm().acquireDevice(&instance, 0));

    // Another instance holds its own.
    VorbelInstance other;
    dm().registerInstance(&other);
    EXPECT_TRUE(dm().acquireDevice(&other, 0));
    // TearDown() knows the fixture's instance alone, so this local one must leave the manager
    // before it goes out of scope.
    dm().unregisterInstance(&other);
}

TEST_F(DeviceManagerTest, LoadsAreHandedOverOnceAndAtMostSixteen) {
    float values[20];
    for (int i = 0; i < 20; ++i)
        values[i] = static_cast<float>(i + 1);
    dm().setCPULoads(&instance, values, 20);

    // The -1 already in the vector shows that values are appended. The first take brings 1, the
    // second 0, because a take zeroes what it hands over and starts at the first slot again.
    std::vector<float> out{-1.0f};
    dm().takeCPULoads(&instance, out, 1);
    dm().takeCPULoads(&instance, out, 1);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 1.0f, 0.0f}));

    out.clear();
    // Asking for 40 yields the 16 that are kept; 17 to 20 were dropped when set. Slot 0 was
    // emptied above, so the checks look at later slots, where 2 and 16 are still waiting.
    dm().takeCPULoads(&instance, out, 40);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[15], 16.0f);

    // The mark works the same way: reading it resets it, so one overload is reported once.
    EXPECT_FALSE(dm().takeOverloadFlag(&instance));
    dm().setOverloadFlag(&instance);
    EXPECT_TRUE(dm().takeOverloadFlag(&instance));
    EXPECT_FALSE(dm().takeOverloadFlag(&instance));
}

TEST_F(DeviceManagerTest, RegistrationMistakesAreLoggedAndHarmless) {
    dm().setPluginDevice(&instance, &device);
    ASSERT_TRUE(dm().setPlaying(&instance, true));
    // Registered a second time while playing, so a record that was replaced would show up as a
    // lost play state.
    dm().registerInstance(&instance);
    EXPECT_TRUE(log.containsError("DeviceManager::registerInstance instance registered already"));
    EXPECT_TRUE(dm().isPlaying(&instance, false));  // the first record stays

    // Never registered: queries must answer false or 0, and the block calls must return without
    // finding a record.
    VorbelInstance stranger;
    EXPECT_FALSE(dm().isPlaying(&stranger, true));
    EXPECT_FALSE(dm().setPlaying(&stranger, true));
    EXPECT_TRUE(log.containsError("DeviceManager::setPlaying instance not registered"));
    EXPECT_EQ(dm().getSampleTime(&stranger), 0u);
    dm().beginBlock(&stranger);
    dm().endBlock(&stranger);
    dm().unregisterInstance(&stranger);
    EXPECT_TRUE(log.containsError("DeviceManager::unregisterInstance instance not registered"));
    // Stops through the fake device while it is still attached, before TearDown() detaches it.
    dm().setPlaying(&instance, false);
}

TEST_F(DeviceManagerTest, ClosingWithInstancesRegisteredReportsAndForgetsThem) {
    // Released on purpose with the instance still registered and no unregisterInstance() before
    // it.
    DeviceManager::release();
    EXPECT_TRUE(log.contains("DeviceManager::close() in"));
    EXPECT_TRUE(log.containsError("DeviceManager ASSERT failed 624"));
    EXPECT_TRUE(log.contains("DeviceManager::close() out"));
    // A new manager does not know the instance, and the old record is not
    // reached through it.
    EXPECT_FALSE(dm().isRegistered(&instance));
    EXPECT_EQ(dm().getSampleTime(&instance), 0u);
}

} // namespace device_manager_test
} // namespace kestro
