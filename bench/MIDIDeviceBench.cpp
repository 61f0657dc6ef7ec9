// Cost of one block of the MIDI device modules with 1,000 events, on the
// in-process backend: an input device draining 1,000 waiting records (a
// block of 8192 at 8 kHz takes up to 1,068), and an output device sending
// 1,000 events and 200 changed controllers into its send queue. The
// backend's side (emitting, the send thread's delivery) runs outside the
// timing.

#include "engine/device/DeviceManager.h"
#include "engine/midi/MIDIDriver.h"
#include "engine/parameters/Parameter.h"
#include "modules/mididevice/MIDIDevice.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kEvents = 1000;
constexpr std::int32_t kBlock = 8192;
constexpr std::int32_t kRate = 8000;

// The driver on the virtual backend with one source and one destination.
class Devices {
public:
    // The endpoints are created first so that the enumeration can find them.
    Devices() {
        keys = midi().createEndpoint("Keys", true, false, "usb");
        synth = midi().createEndpoint("Synth", false, true, "usb");
        DeviceManager::instance().enumerateDevices();
    }
    // Modules and sources go before the services they use, and the context, a member, outlives
    // this body. Keep this order when adding something.
    ~Devices() {
        modules.clear();
        sources.clear();
        DeviceManager::release();
        MIDIDriver::close();
        MIDISystem::release();
    }
    static VirtualMIDIBackend& midi() { return MIDISystem::virtualBackend(); }
    // Builds an input device on keys or an output device on synth, then initialises and starts it.
    // The reference stays valid when the vector grows, because the vector holds pointers and the
    // modules stay where they are.
    MIDIDevice& make(bool input) {
        modules.emplace_back(static_cast<MIDIDevice*>(MIDIDevice::make(
            input ? "MidiInput_0" : "MidiOutput_0", input ? keys : synth, input, !input, input ? 0 : 1)));
        modules.back()->init(&context, context.getDSPInfo());
        modules.back()->start();
        return *modules.back();
    }

    test::FakeVorbelContext context{kBlock, kRate};
    std::int32_t keys = -1;
    std::int32_t synth = -1;
    std::vector<std::unique_ptr<MIDIDevice>> modules;
    std::vector<std::unique_ptr<test::EventSource>> sources;
};

void inputDrain(benchmark::State& state) {
    Devices devices;
    MIDIDevice& in = devices.make(true);
    std::uint64_t time = 0;
    std::vector<MIDIEvent> out;
    for (auto _ : state) {
        state.PauseTiming();
        // Note-ons over all 128 keys, with time stamps that rise by one from 1000.
        for (std::int32_t k = 0; k < kEvents; ++k) {
            const std::uint8_t note[] = {0x90, static_cast<std::uint8_t>(k % 128), 100};
            Devices::midi().emit(devices.keys, note, sizeof note, 1000 + static_cast<std::uint64_t>(k));
        }
        state.ResumeTiming();
        // The only timed step of the iteration: it has to take all the waiting records in one go.
        in.clockTick(time, true);
        state.PauseTiming();
        out.clear();
        in.getMIDIOutput(&in.getChannels(DirectionOutput)[0], time, out);
        // The block is read back with the same time that was ticked, and time moves on only
        // afterwards. A count other than 1,000 stops the benchmark with an error, so a partial
        // drain cannot pass as a fast one.
        if (out.size() != static_cast<std::size_t>(kEvents))
            state.SkipWithError("not every record was drained");
        time += kBlock;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(inputDrain);

void outputSend(benchmark::State& state) {
    Devices devices;
    MIDIDevice& out = devices.make(false);
    devices.sources.push_back(std::make_unique<test::EventSource>());
    test::EventSource& source = *devices.sources.back();
    source.init(&devices.context, devices.context.getDSPInfo());
    test::linkModules(source, 0, out, 0);
    // Spreads the events over the block: the offset of the last one is 999 * 8192 / 1000 = 8183,
    // below 8192.
    for (std::int32_t k = 0; k < kEvents; ++k)
        source.midi.push_back(makeMIDIEvent(0x90, static_cast<std::uint8_t>(k % 128), 100, k * kBlock / kEvents));
    std::uint64_t time = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The value depends on the parity of block number plus id: in block 0, id 0 gets 0 and id
        // 1 gets 1, and block 1 swaps them. From the second block on, all 200 values have
        // therefore changed.
        for (std::int32_t id = 0; id < 200; ++id) {
            Parameter* p = out.getParameter(id);
            out.setParameter(p, (time / kBlock + static_cast<std::uint64_t>(id)) % 2 ? 1.0 : 0.0);
            out.parameterChanged(id, p);
        }
        state.ResumeTiming();
        out.clockTick(time, false);
        state.PauseTiming();
        // Flushes with the clock stopped, so one block's sends do not wait into the next.
        MIDIDriver::flushSends();
        time += kBlock;
        state.ResumeTiming();
    }
    // Counts the 1,000 events only; the 200 controllers add to the time but not to the items.
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(outputSend);

} // namespace
