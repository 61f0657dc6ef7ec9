#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/group/VorbelGroup.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/instance/VorbelContext.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/FakeInstanceServices.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/GroupDocument.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A real engine instance holding a real layout, driven block by block the
// way the host-device module's render callback drives it.

namespace kestro::test {

// One block of the render callback: nothing when the instance does not
// play or a structural change holds the graph lock (false). pull(time)
// stands for the host device asking the layout for its outputs.
template <class Pull>
bool renderBlock(VorbelInstance& instance, Pull&& pull) {
    DeviceManager& dm = DeviceManager::instance();
    if (!dm.isPlaying(&instance, false) || !instance.GraphTryLock())
        return false;
    instance.rendering.store(1);
    dm.beginBlock(&instance);
    pull(dm.getSampleTime(&instance));
    dm.endBlock(&instance);
    instance.rendering.store(0);
    instance.GraphUnlock();
    return true;
}

// Asks every sample output of group for time; blocks[k] gets output k.
inline void pullSampleOutputs(VorbelGroup& group, std::uint64_t time, Sample** blocks) {
    std::vector<ChannelInfo>& outputs = group.getChannels(DirectionOutput);
    std::size_t k = 0;
    for (ChannelInfo& port : outputs)
        if (port.kind == PortKind::Sample)
            group.getSampleOutput(&port, time, &blocks[k++]);
}

// A sink run by the clock: after each block it gathers its one sample input
// (gatherInputs, as monitors and recorders do) and keeps what it saw.
class ClockedSink : public ProbeModule, public ClockListener {
public:
    explicit ClockedSink(std::vector<std::string>* journal = nullptr)
        : ProbeModule(PortCounts{.sampleIn = 1}), journal_(journal) {}
    ~ClockedSink() override {
        if (VorbelContext* context = getContext())
            context->removePostClockListener(this);
    }
    bool init(VorbelContext* context, DSPInfo* info) override {
        const bool built = ProbeModule::init(context, info);
        context->addPostClockListener(this);
        return built;
    }
    void clockTick(std::uint64_t time, bool) override {
        gatherInputs(time, true);
        ++ticks;
        seenTime = time;
        first = in(0)[0];
        last = in(0)[block() - 1];
        if (journal_)
            journal_->push_back("sink@" + std::to_string(time));
    }

    int ticks = 0;
    std::uint64_t seenTime = 0;
    Sample first = -1;
    Sample last = -1;

private:
    std::vector<std::string>* journal_;
};

// A real instance on fake upper layers: its document holds a real top
// group that the test's builder fills; a fake host-device module is its
// clock source, so playing and stopping do not wait.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::resetForTests();
        writeConfigInt(kCfgPluginAutoProcess, 0);
    }
    void TearDown() override {
        instance.reset();
        DeviceManager::release();
        HostGUITimer::release();
        Preferences::resetForTests();
    }

    // Builds, initialises and (play) starts an instance whose layout is
    // made by builder.
    VorbelInstance& start(GroupLayoutBuilder builder, std::int32_t rate = 44100, std::int32_t block = 64,
                          bool play = true) {
        services.builder = std::move(builder);
        instance = std::make_unique<VorbelInstance>();
        instance->sampleRate = rate;
        instance->blockSize = block;
        instance->init();
        device.attach(*instance);
        if (play) {
            EXPECT_TRUE(DeviceManager::instance().setPlaying(instance.get(), true));
        }
        return *instance;
    }

    VorbelGroup& top() { return *services.lastDocument->top(); }
    std::int32_t blockSize() { return instance->getDSPInfo()->bufferSize; }

    LogCapture log;
    GroupDocumentServices services;
    FakePluginDevice device;
    std::unique_ptr<VorbelInstance> instance;
};

} // namespace kestro::test
