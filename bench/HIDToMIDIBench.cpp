// The HID-to-MIDI module's render side: one block that takes 1000 queued
// element values (the values are queued outside the timing, as the main
// thread does).

#include "engine/midi/NoteNameTable.h"
#include "plugin/app/services/KHIDManager.h"
#include "plugin/hid/KHIDToMIDI.h"
#include "tests/fixtures/FakeHIDBackend.h"
#include "tests/fixtures/FakeVorbelContext.h"

#include <benchmark/benchmark.h>

namespace kestro::bench {
namespace hid_to_midi_bench {

// Clears the output before each block, so sent() counts the events of the last run only and the
// port does not grow over the iterations.
class Driven : public KHIDToMIDI {
public:
    void run() {
        midiOut[0].clear();
        process();
    }
    std::size_t sent() const { return midiOut[0].size(); }
};

// Keeps no events: the benchmark makes millions.
class QuietContext : public test::FakeVorbelContext {
public:
    using FakeVorbelContext::FakeVorbelContext;
    void pushEvent(int, const InstanceEvent*) override {}
};

void BM_HIDToMIDIThousandEvents(benchmark::State& state) {
    auto devices = std::make_shared<test::FakeHIDDevices>();
    hid::HIDDeviceRecord stick;
    stick.product = "Stick";
    // An axis with range 0 to 255 and a button with range 0 to 1; the 1 and 2 before the ranges
    // are the numbers that send() uses below.
    stick.elements = {test::hidElement(1, 0x30, hid::kAxisInput, 1, 0, 255),
                      test::hidElement(9, 1, hid::kButtonInput, 2, 0, 1)};
    devices->devices = {stick};
    // The manager is released before the fake backend maker goes in, and again before the maker is
    // cleared at the end.
    KHIDManager::release();
    KHIDManager::setBackendMaker([devices] { return std::make_unique<test::FakeHIDBackend>(devices); });
    buildNoteNameTable();
    {
        // This scope ends the module and its context before the manager is released.
        QuietContext context(1024, 48000);
        Driven module;
        module.init(&context, context.getDSPInfo());
        module.setParameter(module.getParameter(KHIDToMIDI::DeviceId), 1.0);
        module.fireParameterUpdate(module.getParameter(KHIDToMIDI::DeviceId), true);
        module.start();
        for (auto _ : state) {
            state.PauseTiming();
            // Alternates button and axis: i = 0 sends 1 to element 2, i = 301 sends 45 to element
            // 1.
            for (int i = 0; i < 1000; ++i)
                devices->send(0, i % 2 ? 1 : 2, i % 2 ? i % 256 : 1);
            state.ResumeTiming();
            module.run();
            benchmark::DoNotOptimize(module.sent());
        }
        module.setContext(nullptr);
    }
    KHIDManager::release();
    KHIDManager::setBackendMaker({});
}
BENCHMARK(BM_HIDToMIDIThousandEvents);

} // namespace hid_to_midi_bench
} // namespace kestro::bench
