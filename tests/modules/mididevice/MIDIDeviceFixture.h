#pragma once

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/device/DeviceManager.h"
#include "engine/midi/MIDIDriver.h"
#include "engine/parameters/Parameter.h"
#include "modules/mididevice/MIDIDevice.h"
#include "platform/clock/HostClock.h"
#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro::test {

// One message as a peer saw it: bytes and the stamp's offset in its block.
struct SentMessage {
    std::vector<std::uint8_t> bytes;
    std::uint64_t stamp = 0;
    bool operator==(const SentMessage&) const = default;
};

inline void PrintTo(const SentMessage& m, std::ostream* os) {
    *os << std::hex << "{";
    for (std::uint8_t b : m.bytes)
        *os << int(b) << " ";
    *os << std::dec << "@" << m.stamp << "}";
}

class PeerRecorder : public MIDIPacketReceiver {
public:
    void receivePacket(std::int32_t, const std::uint8_t* bytes, std::size_t count, std::uint64_t stamp) override {
        got.push_back({std::vector<std::uint8_t>(bytes, bytes + count), stamp});
    }
    std::vector<SentMessage> got;
};

// A target module with one parameter, "Cutoff" (0..1), as a filter's.
class CutoffModule : public ProbeModule {
public:
    CutoffModule() {
        addParameter(std::make_unique<Parameter>(this, 0, "Cutoff", GuiSlider, true, 0.0, 0.0, 1.0, 0.01, "", 2));
    }
    Parameter* cutoff() { return getParameter(0); }
    void parameterChanged(std::int32_t, Parameter*) override {}
};

// The MIDI driver on the virtual backend with a hardware-like source
// "Keys" and destination "Synth" beside the four own ports each way, the
// host clock in the test's hand, and MIDI device modules made the way the
// factory makes them. Block times: the clock is set by the test.
class MIDIDeviceFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t kRate = 48000;

    void SetUp() override {
        Preferences::resetForTests();
        now.store(1'000'000);
        HostClock::install(&fakeNow);
        MIDIDriver::configure(MIDIDriverConfig::standard("", 4));
        keys = midi().createEndpoint("Keys", true, false, "usb");
        synth = midi().createEndpoint("Synth", false, true, "usb");
        midi().listenToDestination(synth, &peer);
        DeviceManager::instance().enumerateDevices();
    }
    void TearDown() override {
        modules.clear();
        sources.clear();
        midi().stopListening(synth, &peer);
        DeviceManager::release();
        MIDIDriver::close();
        MIDIDriver::configure({});
        MIDISystem::release();
        HostClock::install(nullptr);
        Preferences::resetForTests();
    }

    static std::uint64_t fakeNow() { return now.load(); }
    static VirtualMIDIBackend& midi() { return MIDISystem::virtualBackend(); }

    // The id of the own port named "Vorbel AU  <n>" of one direction.
    static std::int32_t ownPort(int n, bool input) {
        for (const MIDIDeviceInfo& d : MIDIDriver::devices())
            if (d.interfaceName == "virtual" && (d.isInput != 0) == input &&
                d.name == "Vorbel AU  " + std::to_string(n))
                return d.id;
        return -1;
    }

    FakeVorbelContext& contextFor(std::int32_t block) {
        contexts.push_back(std::make_unique<FakeVorbelContext>(block, kRate));
        return *contexts.back();
    }

    MIDIDevice& make(const std::string& typeId, std::int32_t id, bool input, FakeVorbelContext& context) {
        modules.emplace_back(static_cast<MIDIDevice*>(
            MIDIDevice::make(typeId, id, input ? 1 : 0, input ? 0 : 1, input ? 0 : 1)));
        MIDIDevice& m = *modules.back();
        EXPECT_TRUE(m.init(&context, context.getDSPInfo()));
        m.start();
        return m;
    }
    MIDIDevice& input(std::int32_t block = 64) { return make("MidiInput_0", keys, true, contextFor(block)); }
    MIDIDevice& output(std::int32_t block = 64) { return make("MidiOutput_0", synth, false, contextFor(block)); }

    EventSource& sourceInto(MIDIDevice& out) {
        FakeVorbelContext& context = *contexts.back();
        sources.push_back(std::make_unique<EventSource>());
        EventSource& s = *sources.back();
        EXPECT_TRUE(s.init(&context, context.getDSPInfo()));
        linkModules(s, 0, out, 0);
        return s;
    }

    void emit(std::vector<std::uint8_t> bytes, std::uint64_t stamp) {
        midi().emit(keys, bytes.data(), bytes.size(), stamp);
    }

    // One block of an input device at the block's clock time.
    std::vector<MIDIEvent> inputBlock(MIDIDevice& m, std::uint64_t clock) {
        now.store(clock);
        m.clockTick(blockTime, true);
        std::vector<MIDIEvent> events;
        m.getMIDIOutput(&m.getChannels(DirectionOutput)[0], blockTime, events);
        blockTime += static_cast<std::uint64_t>(m.getDSPInfo()->blockSize);
        return events;
    }

    // One block of an output device; what the peer got, stamps relative to
    // the block's time.
    std::vector<SentMessage> outputBlock(MIDIDevice& m, std::uint64_t clock = 5'000'000'000ull) {
        now.store(clock);
        m.clockTick(blockTime, false);
        blockTime += static_cast<std::uint64_t>(m.getDSPInfo()->blockSize);
        MIDIDriver::flushSends();
        std::vector<SentMessage> got = std::move(peer.got);
        peer.got.clear();
        for (SentMessage& s : got)
            s.stamp -= clock;
        return got;
    }

    // Nanoseconds of offset samples at the fixture's rate.
    static std::uint64_t at(std::int32_t offset) {
        return static_cast<std::uint64_t>(std::llround(offset * 1e9 / kRate));
    }

    inline static std::atomic<std::uint64_t> now{0};
    LogCapture log;
    PeerRecorder peer;
    std::int32_t keys = -1;
    std::int32_t synth = -1;
    std::uint64_t blockTime = 0;
    std::vector<std::unique_ptr<FakeVorbelContext>> contexts;
    std::vector<std::unique_ptr<EventSource>> sources;
    std::vector<std::unique_ptr<MIDIDevice>> modules;
};

} // namespace kestro::test
