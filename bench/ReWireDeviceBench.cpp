// Cost of one block of a ReWire device module with 1,000 MIDI events, on
// the fake ReWire library (tests/fakes/rewire): 1,000 events on its MIDI
// input going into the drive (the most one drive takes), and 1,000 events
// the device sends back onto its MIDI output. The module is started and its
// audio output cabled, so the pull drives the device as the engine does.
// Queueing the device's events runs outside the timing.

#include "engine/module/MIDIEvent.h"
#include "engine/parameters/Parameter.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/rewire/ReWireDevice.h"
#include "tests/fakes/rewire/FakeReWireControl.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kEvents = 1000;
constexpr std::int32_t kBlock = 1024;
constexpr std::int32_t kRate = 48000;

// The module's ports, as the engine fills and reads them.
class Device : public ReWireDevice {
public:
    using ReWireDevice::ReWireDevice;
    std::vector<MIDIEvent>& in() { return midiIn[0]; }
    std::vector<MIDIEvent>& out() { return midiOut[0]; }
    void cableAudio() {
        for (ChannelInfo& port : outputs)
            if (port.kind == PortKind::Sample)
                port.connectionCount = 1;
    }
    // One block as the engine runs it: block start, then the pull.
    void block() {
        midiOut[0].clear();
        connectListeners();
        process();
    }
};

// The fake installed as the user's ReWire bundle, the mixer open on one
// device of 2 channels that sends up to 1,000 events, and a started module
// for it with 1 audio output and 1 MIDI port.
class Rig {
public:
    Rig() {
#ifdef VORBEL_FAKE_REWIRE
        const std::string library = vorbel::test::besideTestProgram(VORBEL_FAKE_REWIRE);
        namespace fs = std::filesystem;
        const fs::path bundle = fs::path(root_ / "data") / "Propellerhead Software/ReWire/ReWire.bundle";
        fs::create_directories(bundle / "Contents/x86_64-linux");
        fs::create_symlink(library, bundle / "Contents/x86_64-linux/ReWire.so");
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleVersion</key><string>1.8.3</string></dict></plist>\n";
        ReWireManager& manager = ReWireManager::instance();
        manager.init();
        if (!manager.isMixerOpen())
            return;
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return;
        set = reinterpret_cast<fake_rewire::SetFunction>(::dlsym(handle, "FakeReWireSet"));
        queue = reinterpret_cast<fake_rewire::QueueEventFunction>(::dlsym(handle, "FakeReWireQueueEvent"));
        record = reinterpret_cast<fake_rewire::DriveRecordFunction>(::dlsym(handle, "FakeReWireDriveRecord"));
        ::dlclose(handle);
        if (!set || !queue || !record)
            return;
        set("reset", 0);

        ReWireDeviceSetup setup;
        setup.deviceIndex = 0;
        setup.typeId = manager.getDeviceName(0);
        setup.audioOutputs = 1;
        setup.midiChannels = 1;
        setup.autoLaunch = false;
        setup.capabilities = CapSyncSource | CapSyncFollower;
        module = std::make_unique<Device>(setup, *manager.deviceInfo(0), manager.entry(0)->handle);
        module->addParameter(std::make_unique<Parameter>(module.get(), 0, "MIDI Info",
                                                          "No ReWire info from device yet!", GuiTextArea, false,
                                                          std::string()));
        manager.takeDevice(0, module.get());
        module->init(&context, context.getDSPInfo());
        module->cableAudio();
        module->start();
#endif
    }
    ~Rig() {
        module.reset();
        ReWireManager::release();
    }
    bool ready() const { return module && module->isDeviceOpen(); }

    test::TempFolder root_;
    test::ScopedEnv dataHome_{"XDG_DATA_HOME", root_ / "data"};
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", root_ / "config"};
    test::ScopedEnv devices_{"FAKE_REWIRE_DEVICES", std::string("Synth:2:1000")};
    test::ScopedEnv quiet_{"FAKE_REWIRE_CALL_LOG", std::nullopt};
    test::FakeVorbelContext context{kBlock, kRate};
    std::unique_ptr<Device> module;
    fake_rewire::SetFunction set = nullptr;
    fake_rewire::QueueEventFunction queue = nullptr;
    fake_rewire::DriveRecordFunction record = nullptr;
};

constexpr const char* kNotReady = "the fake ReWire library did not open (fake_rewire is built with the tests)";

void toDevice(benchmark::State& state) {
    Rig rig;
    if (!rig.ready()) {
        state.SkipWithError(kNotReady);
        return;
    }
    for (std::int32_t k = 0; k < kEvents; ++k)
        rig.module->in().push_back(
            makeMIDIEvent(0x90, static_cast<std::uint8_t>(k % 128), 100, k * kBlock / kEvents));
    rig.module->block();
    fake_rewire::DriveSnapshot drive;
    if (!rig.record(0, &drive) || drive.eventCount != kEvents || drive.frames != kBlock) {
        state.SkipWithError("the drive did not take every event");
        return;
    }
    for (auto _ : state)
        rig.module->block();
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(toDevice);

void fromDevice(benchmark::State& state) {
    Rig rig;
    if (!rig.ready()) {
        state.SkipWithError(kNotReady);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int32_t k = 0; k < kEvents; ++k) {
            fake_rewire::FakeEvent e;
            e.type = rewire::kMIDIEvent;
            e.first = k * kBlock / kEvents;
            e.words[2] = 0x90;
            e.words[3] = static_cast<std::uint16_t>(k % 128);
            e.words[4] = 100;
            rig.queue(&e);
        }
        state.ResumeTiming();
        rig.module->block();
        state.PauseTiming();
        if (rig.module->out().size() != static_cast<std::size_t>(kEvents)) {
            state.SkipWithError("not every event came back");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(fromDevice);

} // namespace
