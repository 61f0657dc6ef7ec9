/*
 * Runs a ReWire device module against a fake ReWire library and compares what goes into each drive
 * with what the module does with the samples and events that come back. Most tests make a module,
 * queue events or set a control of the fake, run block(), and read lastDrive() for what the device
 * was told. What the device asks for during one drive shows in the next one, so several tests need
 * two blocks per request. The manager is one shared instance that keeps device handles beyond the
 * life of a module, so its idle tick and its release are tested here too.
 */
#include "engine/config/Config.h"
#include "engine/factory/ReWireDeviceFactory.h"
#include "plugin/device/ShortBlockCheck.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/modules/sync/SyncTestSource.h"
#include "tests/plugin/rewire/ReWireFixture.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>

namespace kestro::test {
namespace rewire_device_test {

using fake_rewire::renderedSample;

class ReWireDeviceTest : public ReWireFixture {
protected:
    // The bus settings are in place before openMixer() starts the manager. The device string gives
    // index 0 four channels and 16 events, and index 2 two channels and no events; the tests below
    // rely on these numbers and indices.
    void SetUp() override {
        ReWireFixture::SetUp();
        buses_ = std::make_unique<ScopedEnv>("FAKE_REWIRE_BUSES", std::string("0:Main;5:"));
        channels_ = std::make_unique<ScopedEnv>("FAKE_REWIRE_BUS_CHANNELS", std::string("0.0:Piano;0.9:Drums"));
        openMixer("Synth:4:16;Kestro Vorbel Device:2:8;Drums:2:0");
    }
    // Parameter 0 is the text parameter that makeDevice() adds; its text lists the MIDI buses.
    std::string midiInfo(Vorbel& m) { return m.getParameter(0)->getStringValue(); }

    // Held as members so that both settings outlast SetUp() and are still there when a test makes
    // its modules.
    std::unique_ptr<ScopedEnv> buses_;
    std::unique_ptr<ScopedEnv> channels_;
};

// Drums has two audio channels, so a setting of 8 comes down to 2 and a setting of 0 gives 2 as
// well, while 1 is kept. For MIDI, 3 is kept and 300 ends as no ports at all. The count a case
// does not set falls back to 2.
TEST_F(ReWireDeviceTest, TheFactoryClampsTheConfiguredPorts) {
    ReWireDeviceFactory factory;
    factory.addDevices(ReWireManager::instance());
    std::vector<VorbelInfo> entries;
    factory.getList(entries);
    ASSERT_EQ(entries.size(), 2u) << "our own device is not offered";
    struct Case {
        const char* key;
        std::int32_t value;
        std::size_t audio;
        std::size_t midi;
    };
    const Case cases[] = {
        {"ReWireDevices.Drums.AudioChannels", 8, 2, 2},
        {"ReWireDevices.Drums.AudioChannels", 0, 2, 2},
        {"ReWireDevices.Drums.AudioChannels", 1, 1, 2},
        {"ReWireDevices.Drums.MIDIChannels", 300, 2, 0},
        {"ReWireDevices.Drums.MIDIChannels", 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.value));
        // Forgets the key of the case before; otherwise the audio count of 1 would still hold in
        // the MIDI cases, which expect 2.
        Preferences::resetForTests();
        writeConfigInt(c.key, c.value);
        std::unique_ptr<Vorbel> m(factory.create(&context_, "Drums"));
        ASSERT_NE(m, nullptr);
        // The entry is taken as long as m lives. The end of each round deletes m, which lets the
        // next round create the device again.
        EXPECT_EQ(factory.create(&context_, "Drums"), nullptr) << "one module per device";
        ASSERT_TRUE(m->init(&context_, context_.getDSPInfo()));
        std::vector<ChannelInfo> audio, midiIn, midiOut;
        m->getChannelsOfKind(DirectionOutput, static_cast<int>(PortKind::Sample), audio);
        m->getChannelsOfKind(DirectionInput, static_cast<int>(PortKind::MIDI), midiIn);
        m->getChannelsOfKind(DirectionOutput, static_cast<int>(PortKind::MIDI), midiOut);
        EXPECT_EQ(audio.size(), c.audio);
        EXPECT_EQ(midiIn.size(), c.midi);
        EXPECT_EQ(midiOut.size(), c.midi);
        EXPECT_EQ(audio[0].name, "Drums 1");
        EXPECT_EQ(m->getName(), "Drums");
    }
}

// Three MIDI ports meet two buses, 0 and 5. Ports take the buses in that order, and the third port
// gets -1.
TEST_F(ReWireDeviceTest, PortsTalkToTheBusesTheDeviceUses) {
    auto m = makeDevice(0, 4, 3);
    EXPECT_EQ(m->busOfPort(0), 0);
    EXPECT_EQ(m->busOfPort(1), 5);
    EXPECT_EQ(m->busOfPort(2), -1);
    // Channels are listed from 1, so the bus channels 0 and 9 of the setting show as 1 and 10. Bus
    // 5 has a heading without channels, and the port without a bus has no heading.
    EXPECT_EQ(midiInfo(*m), "----MIDI In:1 (ReWire Bus 0 Main)----\n"
                            "chn: 1 Piano\n"
                            "chn:10 Drums\n"
                            "----MIDI In:2 (ReWire Bus 5)----\n");

    m->cable(0);  // driven by the pull, which brings the MIDI inputs
    // The status byte is split into kind and channel, so 0x91 goes out as 0x90 on channel 1. A
    // note-on with velocity 0 goes out as note-off 0x80, and the clock byte 0xF8 is dropped.
    m->in(0) = {midiEvent(0x91, 60, 100, 3), midiEvent(0x90, 61, 0, 4), midiEvent(0xF8, 0, 0, 5)};
    m->in(1) = {midiEvent(0xB2, 7, 200, 6)};
    // Port 2 has no bus of its own, so its pitch bend is sent to bus 0; the 0xF0 message is
    // dropped.
    m->in(2) = {midiEvent(0xF0, 1, 2, 7), midiEvent(0xE0, 0, 64, 8)};
    // Bus 5 belongs to port 1, so this arrives at output 1 with kind and channel joined again:
    // 0x90 on channel 3 becomes 0x93.
    queueMIDI(5, 3, 0x90, 64, 127, 9);
    // The offset of -4 lies before the block and is raised to 0.
    queueMIDI(7, 0, 0xB0, 1, 2, -4);
    queueMIDI(0, 0, 0xF0, 1, 2, 0);
    m->block();
    const fake_rewire::DriveSnapshot s = lastDrive();
    ASSERT_EQ(s.eventCount, 4);
    // Each row holds bus, channel, kind, the two data bytes and the frame offset. Six events went
    // in and two were dropped, which leaves these four in port order.
    const std::int32_t sent[4][6] = {{0, 1, 0x90, 60, 100, 3}, {0, 0, 0x80, 61, 0, 4}, {5, 2, 0xB0, 7, 200 & 0x7F, 6},
                                     {0, 0, 0xE0, 0, 64, 8}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::equal(sent[i], sent[i] + 6, s.events[i])) << "event " << i;
    EXPECT_EQ(msgs(m->out(1)), (std::vector<Msg>{{0x93, 64, 127, 9}}));
    EXPECT_EQ(msgs(m->out(0)), (std::vector<Msg>{{0xB0, 1, 2, 0}})) << "a bus without a port goes to output 0";
}

// The device's word on its events is not trusted beyond the buffer it got.
TEST_F(ReWireDeviceTest, TheDevicesEventsAreReadWithinTheBufferAndChecked) {
    auto m = makeDevice(0, 4, 2);
    // Values too wide for their field are masked: channel 0x1F becomes 0xF, which gives status
    // 0x9F, and the data bytes 0x1FF and 0xFF both become 0x7F.
    queueMIDI(0, 0x1F, 0x90, 0x1FF, 0xFF, 0);
    // A kind must be a bare status: 0x95 carries channel bits and 0x40 lacks the top bit, so
    // neither event reaches an output.
    queueMIDI(0, 0, 0x95, 1, 1, 1);
    queueMIDI(0, 0, 0x40, 1, 1, 2);
    // Offset 100000 is pulled back to 255, the last frame of a 256-frame block.
    queueMIDI(0, 0, 0xC0, 5, 0, 100000);
    // The device now claims 1048576 events although its buffer holds 16, the number given for
    // Synth in SetUp(). Reading must end at the buffer's capacity.
    set_("reportEvents", 1 << 20);
    m->block();
    EXPECT_EQ(msgs(m->out(0)), (std::vector<Msg>{{0x9F, 0x7F, 0x7F, 0}, {0xC0, 5, 0, 255}}));
    EXPECT_EQ(lastDrive().outputCapacity, 16);
}

TEST_F(ReWireDeviceTest, RenderedChannelsReachCabledOutputsAndStoppedOnesAreZeroedOnce) {
    auto m = makeDevice(0, 3, 0);
    m->start();
    m->cable(0);
    m->cable(2);
    m->block();
    // One bit per channel: outputs 0 and 2 are cabled, so bits 0 and 2 are set and channel 1 is
    // not asked for.
    EXPECT_EQ(lastDrive().requested, 0b101u);
    for (int j : {0, 1, 255}) {
        EXPECT_EQ(m->audio(0)[j], static_cast<Sample>(renderedSample(0, j)));
        EXPECT_EQ(m->audio(2)[j], static_cast<Sample>(renderedSample(2, j)));
    }
    // Bit 2 makes the fake leave out channel 2 although it is still requested.
    set_("silent", 0b100);
    m->block();
    EXPECT_EQ(m->audio(2)[7], 0.0) << "zeroed when the device stopped rendering it";
    // A marker value: a second zeroing in the next block would wipe it out.
    m->audio(2)[7] = 0.5;
    m->block();
    EXPECT_EQ(m->audio(2)[7], 0.5) << "and then left alone";
}

// No output is cabled here, so block() never reaches process(); connectListeners() alone gets the
// device driven. The modes seen are 0 when stopped, 1 when running on, and 2 for the first drive
// after a start or move request.
TEST_F(ReWireDeviceTest, TheOwnTransportFollowsTheDevicesRequests) {
    auto m = makeDevice(0, 1, 0);
    m->start();
    m->block();
    fake_rewire::DriveSnapshot s = lastDrive();
    EXPECT_EQ(s.transportMode, 1);
    // Tempo is told in thousandths of a BPM, and positions in 15360 units per quarter note, so the
    // loop end of 983040 is 64 quarter notes.
    EXPECT_EQ(s.tempo, 120000);
    EXPECT_EQ(s.loopEnd, 983040);
    EXPECT_EQ(s.frames, 256);
    // 256 frames at 44100 Hz and 120 BPM: 256 x 15360 x 2 / 44100 units.
    const double step = 256.0 * 15360.0 * 2.0 / 44100.0;
    EXPECT_NEAR(m->transport().position, step, 1e-9);

    // The next block's drive collects these three requests and the block after it reports them,
    // hence two calls to block() before the check.
    queueEvent(11, 7000);
    queueEvent(13, 90000);
    // The signature is packed with the numerator in the low byte and the denominator in the byte
    // above it, here 3/8.
    queueEvent(12, 3 | (8 << 8));
    m->block();
    m->block();
    s = lastDrive();
    EXPECT_EQ(s.transportMode, 2);
    EXPECT_EQ(s.position, 7000);
    EXPECT_EQ(s.tempo, 90000);
    EXPECT_EQ(s.numerator, 3);
    EXPECT_EQ(s.denominator, 8);
    // A jump is told once; the drive after it is back to running on.
    m->block();
    EXPECT_EQ(lastDrive().transportMode, 1);

    queueEvent(16, 0);
    m->block();
    m->block();
    EXPECT_EQ(lastDrive().transportMode, 0);
    queueEvent(15, 0);
    m->block();
    // Read between the two blocks, because the second one moves the position on after telling it
    // to the device.
    const double at = m->transport().position;
    m->block();
    EXPECT_EQ(lastDrive().transportMode, 2);
    EXPECT_EQ(lastDrive().position, static_cast<std::int32_t>(std::lround(at)));
    queueEvent(12, 0);  // a signature of no beats is refused
    m->block();
    m->block();
    EXPECT_EQ(lastDrive().numerator, 3);
}

// A drive result other than 0 makes the module request bypass for itself and log the device's name
// with the code.
TEST_F(ReWireDeviceTest, AFailedDriveBypassesTheModule) {
    auto m = makeDevice(0, 1, 0);
    m->start();
    set_("driveResult", 7);
    m->block();
    EXPECT_EQ(m->getRequestedMode(), ModeBypass);
    EXPECT_TRUE(log_.containsError("Synth ReWire Error:7"));
}

// Deleting a module only frees its entry for the next one. The handle stays open in the manager
// until release(), which closes it; TearDown() calls release() once more, so a repeated call has
// to be harmless.
TEST_F(ReWireDeviceTest, ADeletedModuleKeepsItsDeviceOpenForTheNext) {
    ReWireManager& manager = ReWireManager::instance();
    auto m = makeDevice(0, 1, 0);
    EXPECT_EQ(manager.entry(0)->handle, 1000);
    EXPECT_FALSE(manager.entry(0)->available);
    m.reset();
    EXPECT_TRUE(manager.entry(0)->available);
    EXPECT_EQ(manager.entry(0)->handle, 1000);
    manager.OnIdle(20.0);
    EXPECT_EQ(calls().back(), "drive 1000 256") << "a device without a module keeps running";

    m = makeDevice(0, 1, 0);
    // calls() returns a new vector each time, so one copy is kept to give both iterators the same
    // container.
    const auto made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "openDevice 0"), 1) << "the handle is reused";
    EXPECT_EQ(m->handle(), 1000);
    m.reset();
    ReWireManager::release();
    const auto closed = calls();
    EXPECT_NE(std::find(closed.begin(), closed.end(), "closeDevice 1000"), closed.end());
}

// The count goes up by one for the first idle tick, not at all for start() and the tick while
// started, by one for stop() itself, which tells the device mode 0, and by one for the last tick:
// three in all.
TEST_F(ReWireDeviceTest, TheIdleTickDrivesAStoppedModuleOnly) {
    auto m = makeDevice(0, 1, 0);
    ReWireManager& manager = ReWireManager::instance();
    const std::int32_t before = driveCount_();
    manager.OnIdle(20.0);
    EXPECT_EQ(driveCount_(), before + 1);
    m->start();
    manager.OnIdle(20.0);
    EXPECT_EQ(driveCount_(), before + 1);
    m->stop();
    EXPECT_EQ(lastDrive().transportMode, 0);
    EXPECT_FALSE(m->isStarted());
    manager.OnIdle(20.0);
    EXPECT_EQ(driveCount_(), before + 3);
}

// While the idle tick drives the device, the render side does not wait
// for it: its block is silent.
TEST_F(ReWireDeviceTest, ABusyDeviceGivesTheRenderThreadSilence) {
    auto m = makeDevice(0, 1, 0);
    m->cable(0);
    m->audio(0)[3] = 0.25;
    // Makes the fake stay inside its drive call until the control is set back to 0.
    set_("hold", 1);
    std::thread idle([&] { m->idleDrive(); });
    // Without this wait process() could reach the device before the idle thread does, and the test
    // would not see a busy device.
    while (!inDrive_())
        std::this_thread::yield();
    const std::int32_t drives = driveCount_();
    m->process();
    EXPECT_EQ(driveCount_(), drives) << "no second drive while one runs";
    EXPECT_EQ(m->audio(0)[3], 0.0);
    // The hold must end before join(), or the idle thread would never return from its drive.
    set_("hold", 0);
    idle.join();
}

TEST_F(ReWireDeviceTest, RenderAndIdleDrivesRunSideBySideWithoutAllocating) {
    ScopedEnv quiet("FAKE_REWIRE_CALL_LOG", std::string());
    // Not started, so the idle tick drives it while blocks still run, as
    // when the engine stops around a block.
    auto m = makeDevice(0, 2, 2);
    m->cable(0);
    // Warm-up blocks, so that what the module sets up in its first blocks is not counted.
    for (int i = 0; i < 3; ++i)
        m->block();
    std::atomic<bool> done{false};
    // The idle thread makes 200 ticks and then raises the flag; the loop below renders blocks
    // until it sees the flag, so both sides compete for the device the whole time.
    std::thread gui([&] {
        ReWireManager& manager = ReWireManager::instance();
        for (int i = 0; i < 200; ++i)
            manager.OnIdle(1.0);
        done.store(true);
    });
    std::size_t allocations = 0;
    while (!done.load()) {
        // Filling the input and queueing the event may allocate, so both come before the counter
        // is made and only block() is measured.
        m->in(0).assign(3, midiEvent(0x90, 60, 1, 0));
        queueMIDI(0, 0, 0x80, 60, 0, 1);
        AllocationCounter counter;
        m->block();
        allocations += counter.count();
    }
    gui.join();
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
}

// init() still succeeds when the device refuses to open; makeDevice() checks that. The failure
// goes to the context as one error message with the code, and later blocks make no drive.
TEST_F(ReWireDeviceTest, ADeviceThatDoesNotOpenStaysSilentAndOnlyMovesItsTransport) {
    ScopedEnv refused("FAKE_REWIRE_OPEN_DEVICE_RESULT", std::string("3"));
    auto m = makeDevice(0, 1, 0);
    EXPECT_FALSE(m->isDeviceOpen());
    ASSERT_EQ(context_.countOf(ErrorMessage), 1u);
    const auto it = std::find_if(context_.events.begin(), context_.events.end(),
                                 [](const InstanceEvent& e) { return e.kind == ErrorMessage; });
    EXPECT_STREQ(it->payload.text, "Failed to start Synth error:3");
    m->start();
    m->cable(0);
    const std::int32_t drives = driveCount_();
    // Unlike with a busy device, which gives zeros, the buffer is not touched here, so the marker
    // survives.
    m->audio(0)[0] = 0.5;
    m->block();
    EXPECT_EQ(driveCount_(), drives);
    EXPECT_EQ(m->audio(0)[0], 0.5) << "nothing was rendered into it";
    EXPECT_GT(m->transport().position, 0.0);
}

TEST_F(ReWireDeviceTest, TheDevicesApplicationIsLaunchedAndClosedWithTheModule) {
    {
        ScopedEnv notRunning("FAKE_REWIRE_PANEL_LAUNCHED", std::string("0"));
        auto m = makeDevice(0, 1, 0, true);
        EXPECT_TRUE(log_.contains("Synth panel OK1"));
        // Set before the module is deleted, so that its destructor finds the application running
        // and tells it to quit.
        ScopedEnv running("FAKE_REWIRE_PANEL_LAUNCHED", std::string("1"));
        m.reset();
        EXPECT_EQ(calls().back(), "quit 1000");
        EXPECT_TRUE(log_.contains("Synth Close Panel on dtor success"));
    }
    ScopedEnv failing("FAKE_REWIRE_LAUNCH_RESULT", std::string("5"));
    auto m = makeDevice(0, 1, 0, true);
    EXPECT_TRUE(log_.containsError("Synth panel BAD1"));
}

TEST_F(ReWireDeviceTest, FollowingASyncSourceChangesWhatTheDeviceIsTold) {
    auto m = makeDevice(0, 1, 0);
    m->start();
    m->block();
    SyncTestSource host;
    m->setSyncSource(&host);
    host.addListener(m.get());
    // Quarter note 8 at 100 BPM is told as position 122880 and tempo 100000. Starting to follow
    // counts as a jump, hence mode 2.
    host.publish(8.0, true, 100.0, 44100.0, 256);
    m->block();
    EXPECT_TRUE(log_.contains("ReWire slaving changed on: Synth Now slaved"));
    fake_rewire::DriveSnapshot s = lastDrive();
    EXPECT_EQ(s.transportMode, 2);
    EXPECT_EQ(s.position, 8 * 15360);
    EXPECT_EQ(s.tempo, 100000);
    // Half a quarter note is far more than the roughly 0.01 that one block lasts at this tempo,
    // yet it is told as running on.
    host.publish(8.5, true, 100.0, 44100.0, 256);
    m->block();
    EXPECT_EQ(lastDrive().transportMode, 1);
    // Going back to the module's own transport is a jump again.
    m->setSyncSource(nullptr);
    m->block();
    EXPECT_TRUE(log_.contains("ReWire slaving changed on: Synth Now free running"));
    EXPECT_EQ(lastDrive().transportMode, 2);
}

// A host's tempo or position beyond what the device's 32-bit units hold (an
// infinite tempo passes the record's checks while playing; 15360 ticks a
// quarter note end at 139810 quarter notes) is told as the nearest value.
TEST_F(ReWireDeviceTest, AHostBeyondTheDevicesUnitsIsToldTheNearestItHolds) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double ppq, tempo, cycleEnd;
        std::int32_t position, toldTempo, loopEnd;
    };
    // 1e7 BPM would be 1e10 thousandths and is held at the maximum, while 2147483 BPM gives
    // 2147483000 and just fits. Position and loop end are limited separately: in the last case the
    // position goes to the minimum and the loop end stays at 245760.
    for (const Case& c : {Case{8.0, kInf, 16.0, 8 * 15360, kMax, 16 * 15360},
                          Case{8.0, 1e7, 16.0, 8 * 15360, kMax, 16 * 15360},
                          Case{8.0, 2147483.0, 16.0, 8 * 15360, 2147483000, 16 * 15360},
                          Case{1e6, 100.0, 2e6, kMax, 100000, kMax},
                          Case{kInf, 100.0, kInf, kMax, 100000, kMax},
                          Case{-kInf, 100.0, 16.0, kMin, 100000, 16 * 15360}}) {
        SCOPED_TRACE(std::to_string(c.ppq) + " at " + std::to_string(c.tempo));
        auto m = makeDevice(0, 1, 0);
        m->start();
        SyncTestSource host;
        m->setSyncSource(&host);
        host.addListener(m.get());
        // Set before publish(), so that the module is told the cycle end along with the position.
        host.getSourceSyncInfo().cycleEndPos = c.cycleEnd;
        host.publish(c.ppq, true, c.tempo, 44100.0, 256);
        m->block();
        const fake_rewire::DriveSnapshot s = lastDrive();
        EXPECT_EQ(s.position, c.position);
        EXPECT_EQ(s.tempo, c.toldTempo);
        EXPECT_EQ(s.loopEnd, c.loopEnd);
        // host is declared after m and so dies first; the module must let go of it while it still
        // exists.
        m->setSyncSource(nullptr);
    }
}

TEST_F(ReWireDeviceTest, AtMostAThousandEventsGoIntoOneDrive) {
    auto m = makeDevice(0, 1, 1);
    m->cable(0);
    // The last 100 of these note-ons do not fit and are not sent.
    m->in(0).assign(1100, midiEvent(0x90, 60, 100, 0));
    m->block();
    EXPECT_EQ(lastDrive().eventCount, 1000);
}

// A note-off dropped with the flood would leave its note sounding in the
// device for good.
TEST_F(ReWireDeviceTest, NoteOffsPastTheThousandGoFirstIntoTheNextDrive) {
    auto m = makeDevice(0, 1, 1);
    m->cable(0);
    // A thousand controller events fill the drive exactly, so the three events added next all fall
    // past the limit.
    m->in(0).assign(1000, midiEvent(0xB0, 7, 100, 0));
    m->in(0).push_back(midiEvent(0x91, 60, 0, 30));
    m->in(0).push_back(midiEvent(0xC0, 5, 0, 31));
    m->in(0).push_back(midiEvent(0x82, 61, 64, 32));
    m->block();
    EXPECT_EQ(lastDrive().eventCount, 1000);
    m->in(0) = {midiEvent(0x90, 62, 90, 5)};
    m->block();
    const fake_rewire::DriveSnapshot s = lastDrive();
    ASSERT_EQ(s.eventCount, 3);
    // The kept note-offs come first, at offset 0 instead of 30 and 32, each with its own channel
    // and velocity. The note-on with velocity 0 counts as a note-off; the program change is lost.
    const std::int32_t sent[3][6] = {{0, 1, 0x80, 60, 0, 0}, {0, 2, 0x80, 61, 64, 0}, {0, 0, 0x90, 62, 90, 5}};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(sent[i], sent[i] + 6, s.events[i])) << "event " << i;
    m->in(0).clear();
    // A further block shows that kept note-offs are sent once and then forgotten.
    m->block();
    EXPECT_EQ(lastDrive().eventCount, 0);
}

TEST_F(ReWireDeviceTest, ADeviceThatWillNotStopIsReportedAtShutdown) {
    auto m = makeDevice(0, 1, 0);
    m.reset();
    ScopedEnv busy("FAKE_REWIRE_CLOSE_DEVICE_RESULT", std::string("4"));
    // The device is closed here and not with the module, so the refusal shows up now, both in the
    // log and in a message box.
    ReWireManager::release();
    EXPECT_TRUE(log_.containsError("Synth close error !closeOk"));
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown[0], "Synth Failed to stop, error:4");
}

// The device is told its block size: a shorter host call pads the block.
TEST_F(ReWireDeviceTest, ShortHostCallsPadALayoutWithADevice) {
    auto m = makeDevice(2, 2, 0);
    const char* reason = ShortBlockCheck::reasonAgainst(*m, context_.getDSPInfo());
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, "a ReWire device");
}

} // namespace rewire_device_test
} // namespace kestro::test
