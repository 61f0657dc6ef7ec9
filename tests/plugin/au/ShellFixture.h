#pragma once

#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/factory/PluginDeviceFactory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUIOElement.h"
#include "platform/midi/MIDISystem.h"
#include "platform/prefs/Preferences.h"
#include "plugin/au/PluginShell.h"
#include "plugin/au/ToolkitInPlugin.h"
#include "plugin/device/PluginDevice.h"
#include "tests/fixtures/FakeInstanceServices.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// Drives a plug-in flavour object the way a host does (formats, maximum
// frames, initialise, render with input callbacks) and, on request, puts
// the host-device module into its layout wired as a pass-through: host
// audio inputs straight back to the host outputs, host MIDI back to host
// MIDI output 0.

namespace kestro::test {

// A gain of one that takes the given time over every block.
class SlowGainModule : public GainModule {
public:
    SlowGainModule(const std::atomic<std::chrono::microseconds>& delay, std::uint32_t channels)
        : GainModule(1.0, channels), delay_(delay) {}
    void render() override {
        if (const auto wait = delay_.load(); wait.count() > 0)
            std::this_thread::sleep_for(wait);
        GainModule::render();
    }

private:
    const std::atomic<std::chrono::microseconds>& delay_;
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::resetForTests();
        writeConfigInt(kCfgPluginAutoProcess, 0);
        ToolkitInPlugin::resetForTests();
        // A start-up that brings up no process services: these tests build
        // the layout themselves.
        ToolkitInPlugin::setAppFactory(nullptr);
    }
    void TearDown() override {
        unit.reset();
        PluginDeviceFactory::setDeviceMaker(nullptr);
        DeviceManager::release();
        HostGUITimer::release();
        MIDISystem::release();
        ToolkitInPlugin::resetForTests();
        Preferences::resetForTests();
    }

    // A flavour object, constructed and post-constructed as the factory does.
    template <class Unit>
    Unit& make() {
        auto made = std::make_unique<Unit>(nullptr);
        made->PostConstructor();
        Unit& ref = *made;
        shellPointer = &ref.shell();
        unit = std::move(made);
        return ref;
    }

    au::OSStatus setFormat(au::AudioUnitScope scope, au::UInt32 element, au::UInt32 channels, double rate = 44100) {
        const au::AudioStreamBasicDescription format = au::AUIOElement::CanonicalFormat(rate, channels);
        return unit->DispatchSetProperty(au::kAudioUnitProperty_StreamFormat, scope, element, &format, sizeof format);
    }
    au::OSStatus setMaxFrames(au::UInt32 frames) {
        return unit->DispatchSetProperty(au::kAudioUnitProperty_MaximumFramesPerSlice, au::kAudioUnitScope_Global, 0,
                                         &frames, sizeof frames);
    }
    // Input bus 0 (and 1 for the side-chain) reads from `input`, starting
    // at the frame the time stamp names.
    void connectInput(au::UInt32 bus = 0) {
        const au::AURenderCallbackStruct callback{&ShellFixture::supply, this};
        ASSERT_EQ(unit->DispatchSetProperty(au::kAudioUnitProperty_SetRenderCallback, au::kAudioUnitScope_Input, bus,
                                            &callback, sizeof callback),
                  au::noErr);
    }

    // The layout's host device with its pass-through cables, playing.
    PluginDevice& wirePassThrough(std::uint32_t channels, bool midi) {
        PluginShell& s = shell();
        VorbelInstance& instance = *s.instance();
        DeviceManager::instance().enumerateDevices();
        factory.addVariants(DeviceManager::instance().getPluginDevices());
        auto made = std::make_unique<VorbelGroup>(nullptr);
        made->init(&instance, instance.getDSPInfo());
        VorbelGroup* group = made.get();
        services.lastDocument->group()->children.push_back(std::move(made));
        auto* dev = dynamic_cast<PluginDevice*>(factory.create(&instance, "SlaveDuplex_0"));
        EXPECT_NE(dev, nullptr);
        EXPECT_TRUE(dev->init(&instance, instance.getDSPInfo()));
        EXPECT_TRUE(group->addChild(std::unique_ptr<Vorbel>(dev)));
        if (channels > 0) {
            auto* gain = new SlowGainModule(layoutDelay, channels);
            EXPECT_TRUE(gain->init(&instance, instance.getDSPInfo()));
            EXPECT_TRUE(group->addChild(std::unique_ptr<Vorbel>(gain)));
            for (std::uint32_t k = 0; k < channels; ++k) {
                const auto port = static_cast<std::int32_t>(k);
                EXPECT_TRUE(group->linkVorbels(LinkInfo{dev->getUID(), port, gain->getUID(), port}, true));
                EXPECT_TRUE(group->linkVorbels(LinkInfo{gain->getUID(), port, dev->getUID(), port}, true));
            }
        }
        if (midi) {
            auto* pass = new EventPassThrough();
            EXPECT_TRUE(pass->init(&instance, instance.getDSPInfo()));
            EXPECT_TRUE(group->addChild(std::unique_ptr<Vorbel>(pass)));
            const auto midiOut = static_cast<std::int32_t>(instance.hostAudioInputs);
            const auto midiIn = static_cast<std::int32_t>(instance.hostAudioOutputs);
            EXPECT_TRUE(group->linkVorbels(LinkInfo{dev->getUID(), midiOut, pass->getUID(), 0}, true));
            EXPECT_TRUE(group->linkVorbels(LinkInfo{pass->getUID(), 0, dev->getUID(), midiIn}, true));
        }
        EXPECT_TRUE(DeviceManager::instance().setPlaying(&instance, true));
        return *dev;
    }

    // One render call of frames on output bus 0; the result is appended to
    // `output`, channel by channel.
    au::OSStatus render(au::UInt32 frames) {
        const au::UInt32 channels = unit->GetOutput(0).NumberChannels();
        std::vector<std::uint64_t> storage((au::audioBufferListSize(channels) + 7) / 8);
        auto* list = reinterpret_cast<au::AudioBufferList*>(storage.data());
        list->mNumberBuffers = channels;
        for (au::UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = {1, frames * 4, nullptr};
        au::AudioTimeStamp stamp{};
        stamp.mSampleTime = static_cast<double>(rendered);
        stamp.mFlags = au::kAudioTimeStampSampleTimeValid;
        au::AudioUnitRenderActionFlags flags = 0;
        const au::OSStatus status = unit->DoRender(flags, stamp, 0, frames, *list);
        if (status != au::noErr)
            return status;
        output.resize(channels);
        for (au::UInt32 c = 0; c < channels; ++c) {
            const auto* data = static_cast<const float*>(list->mBuffers[c].mData);
            output[c].insert(output[c].end(), data, data + frames);
        }
        rendered += frames;
        return au::noErr;
    }

    // Renders total frames in calls of the given sizes, taken in turn.
    void renderAll(std::uint64_t total, const std::vector<au::UInt32>& sizes) {
        for (std::size_t turn = 0; rendered < total; ++turn) {
            const auto n = static_cast<au::UInt32>(std::min<std::uint64_t>(sizes[turn % sizes.size()], total - rendered));
            ASSERT_EQ(render(n), au::noErr);
        }
    }

    // Input channel c at frame i.
    static float inputSample(std::size_t c, std::uint64_t i) {
        // Signed throughout: a size_t factor made the negative half 1.8e16.
        const std::int64_t step = (static_cast<std::int64_t>(i % 997) - 498) * static_cast<std::int64_t>(c + 1);
        return static_cast<float>(step) / 1024.0f;
    }

    PluginShell& shell() { return *shellPointer; }

    static au::OSStatus supply(void* self, au::AudioUnitRenderActionFlags*, const au::AudioTimeStamp* stamp,
                               au::UInt32, au::UInt32 frames, au::AudioBufferList* data) {
        (void)self;
        const auto start = static_cast<std::uint64_t>(stamp->mSampleTime);
        for (au::UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(data->mBuffers[c].mData);
            for (au::UInt32 i = 0; i < frames; ++i)
                out[i] = inputSample(c, start + i);
        }
        return au::noErr;
    }

    LogCapture log;
    FakeInstanceServices services;
    PluginDeviceFactory factory;
    std::unique_ptr<au::AUBase> unit;
    PluginShell* shellPointer = nullptr;
    std::vector<std::vector<float>> output;
    std::uint64_t rendered = 0;
    // How long the pass-through's gain takes over each block: a layout long
    // enough for the main thread to act while a block runs.
    std::atomic<std::chrono::microseconds> layoutDelay{std::chrono::microseconds(0)};
};

} // namespace kestro::test
