/*
 * Gives the ReWire tests a module whose ports they can reach and a manager that runs on a fake
 * ReWire library. openMixer() installs the fake as a bundle, starts the manager and binds the
 * fake's control functions; only then can makeDevice(), lastDrive() and the queue helpers be used.
 * makeDevice() builds a module around the manager's entry, and DrivenDevice::block() runs it. What
 * the module did is then read from the fake's drive records, the call log, the captured log and
 * the recorded message boxes.
 */
#pragma once

#include "engine/config/Config.h"
#include "engine/factory/ReWireDeviceFactory.h"
#include "engine/files/MessageBox.h"
#include "engine/parameters/Parameter.h"
#include "platform/rewire/ReWireLibrary.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/rewire/ReWireDevice.h"
#include "tests/fakes/rewire/FakeReWireControl.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestPaths.h"
#include "tests/plugin/app/AppFixture.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kestro::test {

// A ReWire device module with its ports in reach, as the engine sees them.
class DrivenDevice : public ReWireDevice {
public:
    using ReWireDevice::ReWireDevice;
    // Gives the module's own event list, so a test can fill it before a block. The index is not
    // checked and must be below the number of MIDI ports asked for in makeDevice().
    std::vector<MIDIEvent>& in(std::uint32_t k) { return midiIn[k]; }
    std::vector<MIDIEvent>& out(std::uint32_t k) { return midiOut[k]; }
    Sample* audio(std::uint32_t k) { return sampleOut[k]; }
    // Marks audio output k as cabled (or not).
    void cable(std::uint32_t k, bool on = true) {
        // Ports of both kinds share this list and are numbered per kind, so kind and index must
        // both match; the index alone could also hit a MIDI port.
        for (ChannelInfo& port : outputs)
            if (port.kind == PortKind::Sample && port.indexInKind == k)
                port.connectionCount = on ? 1 : 0;
    }
    // One block as the engine runs it: block start, then the pull.
    void block() {
        // Emptied first, so that out() holds the events of this block alone.
        for (std::uint32_t k = 0; k < midiOutCount; ++k)
            midiOut[k].clear();
        // Runs in every block, cabled or not. An uncabled module gets driven from here, while one
        // with a cabled audio output is also pulled through process().
        connectListeners();
        if (anyCable())
            process();
    }
    bool anyCable() {
        for (ChannelInfo& port : outputs)
            if (port.kind == PortKind::Sample && port.connectionCount > 0)
                return true;
        return false;
    }
};

// The fake ReWire library installed as the user's ReWire bundle, the
// manager started on it with the devices given, and the fake's controls.
class ReWireFixture : public AppFixture {
protected:
    // Keeps the text of each message box in place of showing it, so that tests can check the
    // wording and the count.
    class RecordingBox : public MessageBox {
    public:
        void show(const std::string&, const std::string& text, int) override { shown.push_back(text); }
        std::vector<std::string> shown;
    };

    void SetUp() override {
        AppFixture::SetUp();
        setMessageBox(&box_);
    }
    void TearDown() override {
        // The manager goes first: closing a device can still raise a message box, and box_ must be
        // installed to catch it.
        ReWireManager::release();
        setMessageBox(nullptr);
        AppFixture::TearDown();
    }

    void installBundle(const std::string& library = vorbel::test::besideTestProgram(VORBEL_FAKE_REWIRE)) {
        namespace fs = std::filesystem;
        const fs::path bundle = fs::path(dataHome()) / "Propellerhead Software/ReWire/ReWire.bundle";
        fs::create_directories(bundle / "Contents/x86_64-linux");
        // A link and not a copy, so that the manager loads the very file that bindControls() later
        // looks up by its own path. Creating the link fails if it exists, so this runs once per
        // data folder.
        fs::create_symlink(library, bundle / "Contents/x86_64-linux/ReWire.so");
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleVersion</key><string>1.8.3</string></dict></plist>\n";
    }

    // The mixer open on the fake with these devices ("name:channels:maxEvents;...").
    ReWireManager& openMixer(const std::string& devices) {
        // The bundle and the device list must both be in place before init(), which opens the
        // mixer.
        installBundle();
        devices_ = std::make_unique<ScopedEnv>("FAKE_REWIRE_DEVICES", devices);
        ReWireManager& manager = ReWireManager::instance();
        manager.init();
        EXPECT_TRUE(manager.isMixerOpen());
        bindControls();
        // Has to follow bindControls(), since set_ is null until then.
        set_("reset", 0);
        return manager;
    }

    void bindControls() {
        // RTLD_NOLOAD finds the library only if the manager has loaded it already. That gives the
        // same copy the module talks to, so the controls act on the same state.
        void* library = ::dlopen(vorbel::test::besideTestProgram(VORBEL_FAKE_REWIRE).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        // These pointers outlive the handle closed below because the manager still holds the
        // library; after its release they must not be called.
        set_ = reinterpret_cast<fake_rewire::SetFunction>(::dlsym(library, "FakeReWireSet"));
        queue_ = reinterpret_cast<fake_rewire::QueueEventFunction>(::dlsym(library, "FakeReWireQueueEvent"));
        driveCount_ = reinterpret_cast<fake_rewire::DriveCountFunction>(::dlsym(library, "FakeReWireDriveCount"));
        record_ = reinterpret_cast<fake_rewire::DriveRecordFunction>(::dlsym(library, "FakeReWireDriveRecord"));
        inDrive_ = reinterpret_cast<fake_rewire::InDriveFunction>(::dlsym(library, "FakeReWireInDrive"));
        ::dlclose(library);
        ASSERT_TRUE(set_ && queue_ && driveCount_ && record_ && inDrive_);
    }

    // A module for device index as the factory makes it, initialised.
    std::unique_ptr<DrivenDevice> makeDevice(std::int32_t index, std::uint32_t audio, std::uint32_t midi,
                                             bool autoLaunch = false) {
        ReWireManager& manager = ReWireManager::instance();
        ReWireDeviceSetup setup;
        setup.deviceIndex = index;
        setup.typeId = manager.getDeviceName(index);
        setup.audioOutputs = audio;
        setup.midiChannels = midi;
        setup.autoLaunch = autoLaunch;
        setup.capabilities = CapSyncSource | CapSyncFollower;
        // The handle comes from the manager's entry, so a second module for the same device starts
        // out with the one already open.
        auto module = std::make_unique<DrivenDevice>(setup, *manager.deviceInfo(index), manager.entry(index)->handle);
        // Added before init() as parameter 0, the index under which the tests read the bus list.
        module->addParameter(std::make_unique<Parameter>(module.get(), 0, "MIDI Info",
                                                          "No ReWire info from device yet!", GuiTextArea, false,
                                                          std::string()));
        // Marks the entry as taken until the module is deleted.
        manager.takeDevice(index, module.get());
        EXPECT_TRUE(module->init(&context_, context_.getDSPInfo()));
        return module;
    }

    // Zero means the latest drive. Asking for one that was not recorded fails the test.
    fake_rewire::DriveSnapshot lastDrive(std::int32_t back = 0) {
        fake_rewire::DriveSnapshot s;
        EXPECT_TRUE(record_(back, &s)) << "no drive " << back;
        return s;
    }

    void queueEvent(std::uint16_t type, std::int32_t first, std::int32_t second = 0,
                    std::initializer_list<std::uint16_t> words = {}) {
        fake_rewire::FakeEvent e;
        e.type = type;
        e.first = first;
        e.second = second;
        std::size_t i = 0;
        // The words fill the event from the front without a bounds check, so the list must not be
        // longer than the event's array.
        for (std::uint16_t w : words)
            e.words[i++] = w;
        queue_(&e);
    }
    // Type 10 is the MIDI event: the frame offset travels as the first value and the rest as
    // words, with kind and channel kept apart.
    void queueMIDI(std::uint16_t bus, std::uint16_t channel, std::uint16_t kind, std::uint16_t d1, std::uint16_t d2,
                   std::int32_t offset) {
        queueEvent(10, offset, 0, {bus, channel, kind, d1, d2, 0});
    }

    std::vector<std::string> calls() const { return readLogLines(callLog_); }

    // Blocks of 256 frames at 44100 Hz; the step sizes and the last frame, 255, in the tests
    // follow from this.
    FakeVorbelContext context_{256, 44100};
    LogCapture log_;
    RecordingBox box_;
    // Must stay above callEnv_, which is initialised from it in declaration order.
    std::string callLog_ = root_ / "calls.txt";
    ScopedEnv callEnv_{"FAKE_REWIRE_CALL_LOG", callLog_};
    std::unique_ptr<ScopedEnv> devices_;
    fake_rewire::SetFunction set_ = nullptr;
    fake_rewire::QueueEventFunction queue_ = nullptr;
    fake_rewire::DriveCountFunction driveCount_ = nullptr;
    fake_rewire::DriveRecordFunction record_ = nullptr;
    fake_rewire::InDriveFunction inDrive_ = nullptr;
};

} // namespace kestro::test
