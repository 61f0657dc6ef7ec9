#pragma once

#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/FakeInstanceServices.h"
#include "tests/fixtures/FakeLayout.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro::test {

// One instance built on fake services. Its default layout holds two
// recording modules "a" and "b"; a fake host-device module drives it, so
// playing and stopping do not wait. Processing does not start by itself
// unless a test sets "Plugin.autoProcess".
class InstanceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::resetForTests();
        writeConfigInt(kCfgPluginAutoProcess, 0);
        services.journal = &journal;
        services.builder = [this](VorbelInstance& instance, FakeGroup& top) {
            a = &top.add<RecordingModule>(instance, "a", &journal);
            b = &top.add<RecordingModule>(instance, "b", &journal);
            if (attachDevice)
                device.attach(instance);
        };
    }
    void TearDown() override {
        instance.reset();
        DeviceManager::release();
        HostGUITimer::release();
        Preferences::resetForTests();
    }

    VorbelInstance& make(std::int32_t rate = 44100, std::int32_t block = 512) {
        instance = std::make_unique<VorbelInstance>();
        instance->sampleRate = rate;
        instance->blockSize = block;
        return *instance;
    }
    VorbelInstance& makeInitialised(std::int32_t rate = 44100, std::int32_t block = 512) {
        make(rate, block).init();
        journal.clear();
        return *instance;
    }
    bool playing() { return DeviceManager::instance().isPlaying(instance.get(), true); }
    FakeDocument& document() { return *services.lastDocument; }
    FakeGroup& top() { return *document().group(); }
    FakeCommandProcessor& processor() { return *services.lastProcessor; }

    LogCapture log;
    CallJournal journal;
    FakeInstanceServices services;
    FakePluginDevice device;
    bool attachDevice = true;
    RecordingModule* a = nullptr;
    RecordingModule* b = nullptr;
    std::unique_ptr<VorbelInstance> instance;
};

} // namespace kestro::test
